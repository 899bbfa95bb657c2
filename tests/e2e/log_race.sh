#!/usr/bin/env bash
# Runs take turns at the log, by its lock file. A run whose line the file
# took only in part (a full disk, on a file system that cannot set room
# aside, as strace makes it answer) cuts it back under the lock, and one
# held still there, or holding the lock at every line (strace delays it),
# must touch only its own bytes: every line of the other runs stays whole and
# in the file, whether they wait for the lock or do not lock at all; the
# runs waiting get in at the held run's next release, however quickly it
# takes the lock again and however slowly they wake; and a stop signal that
# comes inside the cut waits until the cut line is gone. A hosting user's
# flock on the log is no lock of ours.
#
# Each case checks that it really happened inside the held run's cut or
# hold (from the times of the log lines, the file's size, the signals
# pending) and fails its set-up otherwise, so that a busy machine cannot make
# it pass untested.
. "$(dirname "$0")/lib.sh"

e2e_need_strace "delay"

e2e_start "$@"

LOG=/var/log/zun-stats3.log
ROOT_QUERY='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_LINES='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true'
# The other runs ask about another user, so that their lines can be told
# from the held run's.
OTHER_LINES=${QUERY_LINES//1001/1002}
OTHER_LINES=${OTHER_LINES//alice/bob}
# How long strace holds the run inside one cut or write (microseconds): well
# under the time a run waits for the lock, so the other runs wait for it.
HOLD=1200000

sim_account alice 1001 admin
sim_account bob 1002 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
WORK=$(mktemp -d)

# held_run NAME TRACE STRACE_OPTIONS...: starts, in the background, a root
# query traced by strace for the system calls TRACE, with the other options
# given (the delays). The log holds 4088 bytes of whole lines, and BEFORE
# is a copy. strace writes what it traces, with times, to $WORK/NAME.trace.
held_run() {
    local name=$1 trace=$2
    shift 2
    log_of_earlier_runs 4088
    cp "$LOG" "$WORK/before"
    strace -qqq -ttt -o "$WORK/$name.trace" -e "trace=$trace" "$@" \
        morvane-pellwick --json --id 1001 >"$WORK/$name.out" 2>"$WORK/$name.err" &
    STRACE=$!
}

# cut_run NAME TRACE STRACE_OPTIONS...: held_run, on a small file system
# that is full, and that cannot set room aside for the run's lines (strace
# fails the call): the first line goes in only as far as the log's last
# page has room, 8 bytes. The case makes room again when it needs it, and
# ends with e2e_whole_disk.
cut_run() {
    local name=$1 trace=$2
    shift 2
    e2e_small_disk 64
    held_run "$name" "fallocate,$trace" -e inject=fallocate:error=EOPNOTSUPP "$@"
    e2e_fill_disk
}

# reach_window CALL [LOG_SIZE]: waits for the held run to sit in CALL, as
# wait_for_call does; when it never does, lets it end, notes the window as
# missed and fails.
reach_window() {
    wait_for_call "$@"
    [ -n "$HELD" ] && return
    wait
    if [ "$1" = ftruncate ]; then
        missed "the run never reached its cut"
    else
        missed "the run never sat after a cut write (log of $(stat -c %s "$LOG") bytes)"
    fi
    return 1
}

# start_others N: N root queries about bob that append to the log beside
# the held run, each traced for its lock calls in $WORK/other.N.trace.
start_others() {
    local i
    for i in $(seq "$1"); do
        strace -qqq -o "$WORK/other.$i.trace" -e trace=fcntl \
            morvane-pellwick --json --id 1002 >"$WORK/other.$i.out" 2>"$WORK/other.$i.err" &
    done
}

# check_runs NAME N HELD_LINES: the held run and the N others answered as
# usual; what went before in the log is untouched, and after it are the
# held run's HELD_LINES and each other run's three lines, whole, each run's
# in their own order; no other run gave up waiting for the lock, which takes
# it for each of its lines.
check_runs() {
    local i expected
    [ "$(sim_normalise <"$WORK/$1.out")" = "$ROOT_QUERY" ] ||
        fail "the held run answered: $(cat "$WORK/$1.out" "$WORK/$1.err")"
    for i in $(seq "$2"); do
        [ "$(sim_normalise <"$WORK/other.$i.out")" = "${ROOT_QUERY}" ] ||
            fail "run $i answered: $(cat "$WORK/other.$i.out")"
        [ "$(grep -c 'l_start=0, l_len=1}) = 0' "$WORK/other.$i.trace")" -ge 6 ] ||
            fail "run $i gave up waiting for the lock: $(grep -c 'l_start=0, l_len=1}) = 0' "$WORK/other.$i.trace") takes and lets go"
    done
    cmp -s <(head -c 4088 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
    tail -c +4089 "$LOG" | sim_normalise >"$WORK/after"
    [ "$(grep 'uid=1001\|alice' "$WORK/after")" = "$3" ] ||
        fail "the held run's lines: $(grep 'uid=1001\|alice' "$WORK/after")"
    expected=$(for _ in $(seq "$2"); do echo "$OTHER_LINES"; done | sort)
    if [ "$(grep -v 'uid=1001\|alice' "$WORK/after" | sort)" != "$expected" ]; then
        fail "the other runs' lines are not all there, whole"
        diff <(echo "$expected") <(grep -v 'uid=1001\|alice' "$WORK/after" | sort) | sed 's/^/    /' >&2
    fi
}

# check_reached_in_hold NAME CALL: every other run's first line was made
# while the held run sat in one of its delayed calls CALL, which strace
# traced with the time each began (strace marks them DELAYED). A run formats
# its line, with the time, before it waits for the lock, so this says the
# run reached the log while the held run was holding it; one that came
# later tested nothing.
check_reached_in_hold() {
    local starts times
    starts=$(awk -v call=" $2(" 'index($0, call) && /\(DELAYED\)/ { print $1 }' "$WORK/$1.trace")
    [ -n "$starts" ] || {
        missed "strace traced no delayed $2 of the held run"
        return
    }
    times=$(tail -c +4089 "$LOG" | awk '/ INFO processing request uid=1002 / { print $1 }' |
        while read -r stamp; do date -u -d "${stamp%Z}" +%s.%6N; done)
    # Without their lines there is nothing to time; check_runs said so.
    [ -n "$times" ] || return
    awk -v hold="$HOLD" -v starts="$starts" '
        BEGIN { n = split(starts, start, "\n") }
        {
            inside = 0
            for (i = 1; i <= n; i++) if ($1 >= start[i] && $1 <= start[i] + hold / 1e6) inside = 1
            if (!inside) { print "a run reached the log at " $1 ", outside the held run'"'"'s holds (" starts ")"; bad = 1 }
        }
        END { exit bad }' <<<"$times" >"$WORK/outside" || missed "$(tr '\n' ' ' <"$WORK/outside")"
}

held_inside_cut() {
    cut_run held ftruncate -e inject=ftruncate:delay_enter=$HOLD:when=1
    reach_window ftruncate || {
        e2e_whole_disk
        return
    }
    e2e_free_disk
    start_others 4
    wait
    # Its first line was cut back; its other two went in with the room.
    check_runs held 4 "$(tail -n 2 <<<"$QUERY_LINES")"
    check_reached_in_hold held ftruncate
    e2e_whole_disk
}
attempt "a run held inside its cut loses and splits no other run's line" held_inside_cut

# The held run lets go of the lock and takes it again at once for its next
# line, and holds it (its writes delayed) for longer in all than another run
# waits: the run in line must get in at its first release rather than give
# up waiting. (Of several runs waiting, only the one in line is sure of its
# turn: the others wait for the queue with the held run.)
HELD_WRITES=(-P "$LOG" -e "inject=write:delay_enter=$HOLD")
holding_at_every_line() {
    held_run every write "${HELD_WRITES[@]}"
    reach_window write || return
    start_others 1
    wait
    check_runs every 1 "$QUERY_LINES"
    check_reached_in_hold every write
}
attempt "a run holding the lock at every line keeps no other run waiting past its release" holding_at_every_line

# waiting_for_lock PID: whether the program PID is blocked waiting for a
# record lock (fcntl, 72 on x86-64, 25 on arm64, with F_OFD_SETLKW, 38).
waiting_for_lock() {
    local number command
    read -r number _ command _ 2>/dev/null <"/proc/$1/syscall"
    case $number:$command in
    72:0x26 | 25:0x26) return 0 ;;
    esac
    return 1
}

# A busy machine may not run a waiting run for a while after the lock is let
# go; meanwhile the held run, going on with its next line, must not take the
# lock before it. The waiting run is stopped across the held run's release
# to make that while long.
slow_to_wake() {
    local waiting stopped_at first
    held_run slow write "${HELD_WRITES[@]}"
    reach_window write || return
    strace -qqq -o "$WORK/other.1.trace" -e trace=fcntl \
        morvane-pellwick --json --id 1002 >"$WORK/other.1.out" 2>"$WORK/other.1.err" &
    local tracer=$!
    until waiting=$(pgrep -P "$tracer") && waiting_for_lock "$waiting" || ! e2e_in_call "$HELD" write; do
        sleep 0.01
    done
    if ! waiting_for_lock "$waiting" || ! e2e_in_call "$HELD" write; then
        wait
        missed "the other run was not waiting for the lock while the held run sat in its write"
        return
    fi
    kill -STOP "$waiting"
    # The wall clock, which strace's times use, read without a fork.
    stopped_at=${EPOCHREALTIME/,/.}
    # Past the held run's release, and long enough for it to come back for
    # its next line.
    while e2e_in_call "$HELD" write; do sleep 0.01; done
    sleep 0.5
    kill -CONT "$waiting"
    wait
    check_runs slow 1 "$QUERY_LINES"
    # A run that came to wait only in a later hold (the held run took the
    # lock again before anyone waited) makes no case: it must have been
    # waiting, and stopped, inside the first.
    first=$(awk '/ write\(.*\(DELAYED\)/ { print $1; exit }' "$WORK/slow.trace")
    if [ -z "$first" ] || ! awk -v stopped="$stopped_at" -v first="$first" -v hold="$HOLD" \
        'BEGIN { exit !(stopped < first + hold / 1e6) }'; then
        missed "the other run was stopped at $stopped_at, outside the held run's first write (${first:-none})"
        return
    fi
    # The waiting run's first line comes right after the held run's first:
    # the held run did not take the lock again before it.
    expect_equal "the first two lines" "$(head -n 1 <<<"$QUERY_LINES")
$(head -n 1 <<<"$OTHER_LINES")" "$(head -n 2 "$WORK/after")"
}
attempt "a waiting run that is slow to wake still gets the lock at the held run's next release" slow_to_wake

# Held after the write that the file took only in part (the log then holds
# 4096 bytes), before its cut looks at the file: the cases below act inside
# that window and check that the run was still in it when they had acted.
# Nothing waits for the lock here, so the hold may be longer. Only the log's
# writes are counted: a sanitizer's runtime writes elsewhere first.
CUT_WRITE=(-P "$LOG" -e "inject=write:delay_exit=$((4 * HOLD)):when=1")

UNLOCKED='a line of a writer that does not lock'
unlocked_line_kept() {
    cut_run unlocked write "${CUT_WRITE[@]}"
    reach_window write 4096 || {
        e2e_whole_disk
        return
    }
    e2e_free_disk
    echo "$UNLOCKED" >>"$LOG"
    if ! e2e_in_call "$HELD" write; then
        wait
        e2e_whole_disk
        missed "the run left its cut before the line came"
        return
    fi
    wait
    cmp -s <(head -c 4088 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
    # The cut part stays before it: with a line after it, it is not ours to
    # cut. The run's next lines go in after it, each on a line of its own.
    expect_equal "what follows the lines before" "CUT$UNLOCKED
$(tail -n 2 <<<"$QUERY_LINES")" "$(tail -c +4089 "$LOG" | sim_normalise | sed -E '1s/^[0-9]{4}-[0-9]{2}-/CUT/')"
    e2e_whole_disk
}
attempt "a line appended without the lock while a run is in its cut is kept" unlocked_line_kept

stop_signal_in_cut() {
    local pending
    cut_run stopped write "${CUT_WRITE[@]}"
    reach_window write 4096 || {
        e2e_whole_disk
        return
    }
    kill -TERM "$HELD"
    # SIGTERM is signal 15: bit 0x4000 of the pending set.
    pending=$(awk '/^ShdPnd:/ { print $2 }' "/proc/$HELD/status" 2>/dev/null)
    if ! e2e_in_call "$HELD" write || [ $((0x${pending:-0} & 0x4000)) = 0 ]; then
        wait
        e2e_whole_disk
        missed "SIGTERM did not reach the run while it sat in its cut"
        return
    fi
    wait
    grep -q '+++ killed by SIGTERM +++' "$WORK/stopped.trace" ||
        fail "the run did not end by its SIGTERM: $(tail -n 3 "$WORK/stopped.trace")"
    cmp -s "$LOG" "$WORK/before" ||
        fail "the cut line stayed: the log ends with \"$(tail -c 8 "$LOG")\""
    e2e_whole_disk
}
attempt "a stop signal inside a cut line's repair waits until the line is gone" stop_signal_in_cut

# A hosting user may read a log that only root may write (0644). Taking
# flock on it, as anyone who can open a file can, must not keep root's runs
# from their lock, and so from cutting back a line the file took in part.
case_ "a user holding flock on a log only root writes keeps no root run from its cut"
sim_account mallory 1003 admin
e2e_small_disk 64
log_of_earlier_runs 4088
chmod 0644 "$LOG"
cp "$LOG" "$WORK/before"
setpriv --reuid=1003 --regid=1003 --clear-groups -- flock -o "$LOG" sleep 60 &
holder=$!
for _ in $(seq 200); do
    flock -n "$LOG" true || break
    sleep 0.05
done
if flock -n "$LOG" true; then
    fail "fixture: the user never held flock on the log"
else
    e2e_fill_disk
    strace -qqq -o /dev/null -e trace=fallocate -e inject=fallocate:error=EOPNOTSUPP \
        morvane-pellwick --json --id 1001 >"$WORK/flock.out" 2>"$WORK/flock.err"
    [ "$(sim_normalise <"$WORK/flock.out")" = "$ROOT_QUERY" ] ||
        fail "the run answered: $(cat "$WORK/flock.out")"
    cmp -s "$LOG" "$WORK/before" ||
        fail "the cut line stayed: the log ends with \"$(tail -c 8 "$LOG")\""
fi
kill $(pgrep -P "$holder") "$holder" 2>/dev/null
wait
e2e_whole_disk

rm -rf "$WORK"
finish
