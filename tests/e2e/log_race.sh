#!/usr/bin/env bash
# A run whose log line the file takes only in part repairs it, finishing it or
# cutting it back, while other runs append to the same log. Held still inside
# that repair (strace delays it), it must touch only its own bytes: every line
# of the other runs stays whole and in the file, whether they wait for the
# lock or do not lock at all; the runs waiting get in at the held run's next
# release, however quickly it takes the lock again and however slowly they
# wake; and a stop signal that comes inside the repair waits until the cut
# line is gone. A hosting user's flock on the log is no lock of ours.
#
# Each case checks that it really happened inside the held run's cut (from
# the times of the log lines, the file's size, the signals pending) and fails
# its set-up otherwise, so that a busy machine cannot make it pass untested.
. "$(dirname "$0")/lib.sh"

e2e_need_strace "delay"

e2e_start "$@"

LOG=/var/log/zun-stats3.log
ROOT_QUERY='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_LINES='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true'
# How long strace holds the run inside one repair (microseconds): well under
# the time a run waits for the log's lock, so the other runs wait for it.
HOLD=1200000

sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
WORK=$(mktemp -d)

# A case whose window a busy machine kept its runs out of has tested nothing
# yet: it says so with `missed` and is tried again, up to ATTEMPTS times, and
# fails its set-up only when no attempt made its window. What it finds wrong
# in an attempt fails at once, window or not.
ATTEMPTS=4
missed() { MISSED+=("$*"); }
attempt() { # attempt TITLE FUNCTION
    local i
    case_ "$1"
    for ((i = 1; i <= ATTEMPTS; i++)); do
        MISSED=()
        "$2"
        ((${#MISSED[@]} == 0)) && return
        echo "note: $1: attempt $i made no window: ${MISSED[*]}" >&2
    done
    fail "fixture: no attempt of $ATTEMPTS made its window: ${MISSED[*]}"
}

# held_run NAME STRACE_OPTIONS...: starts, in the background, a root query
# whose every log line the file takes only in part: the log holds 2040 bytes
# in whole lines, and under a file-size limit of 2048 bytes the file takes
# only the first 8 bytes of the next line. A run that can read its limit
# does not begin a line past it; this one is kept from reading it (strace
# fails the call), as a write the file system could not promise room for
# would be cut. strace writes what it traces, with times, to
# $WORK/NAME.trace; the limit is the program's alone, so that strace is not
# stopped by it.
held_run() {
    local name=$1
    shift
    log_of_earlier_runs 2040
    cp "$LOG" "$WORK/before"
    strace -qqq -ttt -o "$WORK/$name.trace" -e inject=prlimit64:error=EPERM "$@" \
        prlimit --fsize=2048 morvane-pellwick --json --id 1001 \
        >"$WORK/$name.out" 2>"$WORK/$name.err" &
    STRACE=$!
}

# wait_for_call CALL [LOG_SIZE]: sets HELD to the pid of the held run's
# program (strace's child) once it sits in CALL, with the log at LOG_SIZE
# bytes if given; empty if it ended, or was not there within 30 seconds.
wait_for_call() {
    local until=$((SECONDS + 30))
    HELD=
    while [ "$SECONDS" -lt "$until" ]; do
        # Ended without sitting there: nothing to wait for.
        kill -0 "$STRACE" 2>/dev/null || break
        [ -n "$HELD" ] || HELD=$(pgrep -P "$STRACE")
        if [ -n "$HELD" ] && e2e_in_call "$HELD" "$1" &&
            { [ -z "${2:-}" ] || [ "$(stat -c %s "$LOG")" = "$2" ]; }; then
            return
        fi
        sleep 0.05
    done
    HELD=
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

# start_others N: N root queries that append to the log beside the held run.
start_others() {
    local i
    for i in $(seq "$1"); do
        sim_as 0 morvane-pellwick --json --id 1001 >"$WORK/other.$i.out" 2>&1 &
    done
}

# check_runs NAME N: the held run and the N others answered as usual; what
# went before in the log is untouched, the held run's parts are gone again,
# and each other run's three lines are there, whole, in their own order.
check_runs() {
    local i expected
    [ "$(sim_normalise <"$WORK/$1.out")" = "$ROOT_QUERY" ] ||
        fail "the held run answered: $(cat "$WORK/$1.out" "$WORK/$1.err")"
    for i in $(seq "$2"); do
        [ "$(sim_normalise <"$WORK/other.$i.out")" = "$ROOT_QUERY" ] ||
            fail "run $i answered: $(cat "$WORK/other.$i.out")"
    done
    cmp -s <(head -c 2040 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
    tail -c +2041 "$LOG" | sim_normalise >"$WORK/after"
    expected=$(for _ in $(seq "$2"); do echo "$QUERY_LINES"; done | sort)
    if [ "$(sort "$WORK/after")" != "$expected" ]; then
        fail "the other runs' lines are not all there, whole"
        diff <(echo "$expected") <(sort "$WORK/after") | sed 's/^/    /' >&2
    fi
}

# check_reached_in_cut NAME: every other run's first line was made while the
# held run sat in one of its delayed cuts, which strace traced with the time
# each began (strace marks them DELAYED). A run formats its line, with the time, before it waits for the
# lock, so this says the run reached the log while the held run was inside
# its cut; one that came later tested nothing.
check_reached_in_cut() {
    local starts times
    starts=$(awk '/ ftruncate\(.*\(DELAYED\)/ { print $1 }' "$WORK/$1.trace")
    [ -n "$starts" ] || {
        missed "strace traced no cut of the held run"
        return
    }
    times=$(tail -c +2041 "$LOG" | awk '/ INFO processing request / { print $1 }' |
        while read -r stamp; do date -u -d "${stamp%Z}" +%s.%6N; done)
    # Without their lines there is nothing to time; check_runs said so.
    [ -n "$times" ] || return
    awk -v hold="$HOLD" -v starts="$starts" '
        BEGIN { n = split(starts, start, "\n") }
        {
            inside = 0
            for (i = 1; i <= n; i++) if ($1 >= start[i] && $1 <= start[i] + hold / 1e6) inside = 1
            if (!inside) { print "a run reached the log at " $1 ", outside the held run'"'"'s cuts (" starts ")"; bad = 1 }
        }
        END { exit bad }' <<<"$times" >"$WORK/outside" || missed "$(tr '\n' ' ' <"$WORK/outside")"
}

held_inside_repair() {
    held_run held -e trace=ftruncate -e inject=ftruncate:delay_enter=$HOLD:when=1
    reach_window ftruncate || return
    start_others 4
    wait
    check_runs held 4
    check_reached_in_cut held
}
attempt "a run held inside its repair loses and splits no other run's line" held_inside_repair

# The held run lets go of the lock and takes it again within a fraction of a
# millisecond for each line, and holds it in all longer than the other runs
# wait; they must get in at its first release rather than give up waiting,
# append without the lock and have their lines cut back by its next repair.
cut_at_every_line() {
    held_run every -e trace=ftruncate -e inject=ftruncate:delay_enter=$HOLD
    reach_window ftruncate || return
    start_others 2
    wait
    check_runs every 2
    check_reached_in_cut every
}
attempt "a run cut at every line keeps no other run waiting past its own cut" cut_at_every_line

# waiting_for_lock PID: whether the program PID is waiting for the lock,
# asleep between two looks at it (clock_nanosleep, 230 on x86-64, 115 on
# arm64): nothing else in a root query sleeps.
waiting_for_lock() {
    local number
    read -r number _ 2>/dev/null <"/proc/$1/syscall"
    case $number in
    230 | 115) return 0 ;;
    esac
    return 1
}

# A busy machine may not run a waiting run for a while after the lock is let
# go; meanwhile the held run, going on with its next line, must not take the
# lock before it. The waiting run is stopped across the held run's release
# to make that while long.
slow_to_wake() {
    local waiting stopped_at first
    held_run slow -e trace=ftruncate -e inject=ftruncate:delay_enter=$HOLD
    reach_window ftruncate || return
    morvane-pellwick --json --id 1001 >"$WORK/other.1.out" 2>&1 &
    waiting=$!
    until waiting_for_lock "$waiting" || ! e2e_in_call "$HELD" ftruncate; do sleep 0.01; done
    if ! waiting_for_lock "$waiting" || ! e2e_in_call "$HELD" ftruncate; then
        wait
        missed "the other run was not waiting for the lock while the held run sat in its cut"
        return
    fi
    kill -STOP "$waiting"
    # The wall clock, which strace's times use, read without a fork.
    stopped_at=${EPOCHREALTIME/,/.}
    # Past the held run's release, and long enough for it to take the
    # lock again and start its next line's cut.
    while e2e_in_call "$HELD" ftruncate; do sleep 0.01; done
    sleep 0.5
    kill -CONT "$waiting"
    wait
    check_runs slow 1
    # A run that came to wait only in a later cut (the held run took the
    # lock again before anyone waited) makes no case: it must have been
    # waiting, and stopped, inside the first.
    first=$(awk '/ ftruncate\(.*\(DELAYED\)/ { print $1; exit }' "$WORK/slow.trace")
    if [ -z "$first" ] || ! awk -v stopped="$stopped_at" -v first="$first" -v hold="$HOLD" \
        'BEGIN { exit !(stopped < first + hold / 1e6) }'; then
        missed "the other run was stopped at $stopped_at, outside the held run's first cut (${first:-none})"
        return
    fi
    # Once the other run's lines are in, the file is past the held run's limit
    # and takes none of its later lines: a second cut means it took the lock
    # again before the waiting run.
    [ "$(grep -c ' ftruncate(.*(DELAYED)' "$WORK/slow.trace")" = 1 ] ||
        fail "the held run took the lock again before the run that was waiting: $(grep -c ' ftruncate(' "$WORK/slow.trace") cuts"
}
attempt "a waiting run that is slow to wake still gets the lock at the held run's next release" slow_to_wake

# Held after the write that the file took only in part (the log then holds
# 2048 bytes), before its repair looks at the file: the cases below act
# inside that window and check that the run was still in it when they had
# acted. Nothing waits for the lock here, so the hold may be longer.
# Only the log's writes are counted: a sanitizer's runtime writes elsewhere
# first.
cut_write=(-P "$LOG" -e trace=write -e "inject=write:delay_exit=$((4 * HOLD)):when=1")

UNLOCKED='a line of a writer that does not lock'
unlocked_line_kept() {
    held_run unlocked "${cut_write[@]}"
    reach_window write 2048 || return
    echo "$UNLOCKED" >>"$LOG"
    if ! e2e_in_call "$HELD" write; then
        wait
        missed "the run left its cut before the line came"
        return
    fi
    wait
    cmp -s <(head -c 2040 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
    # The cut part stays before it: with a line after it, it is not ours to cut.
    tail -n 1 "$LOG" | grep -q ".$UNLOCKED\$" ||
        fail "the line was lost or broken; the log ends with: $(tail -c 100 "$LOG")"
}
attempt "a line appended without the lock while a run is in its cut is kept" unlocked_line_kept

stop_signal_in_repair() {
    local pending
    held_run stopped "${cut_write[@]}"
    reach_window write 2048 || return
    kill -TERM "$HELD"
    # SIGTERM is signal 15: bit 0x4000 of the pending set.
    pending=$(awk '/^ShdPnd:/ { print $2 }' "/proc/$HELD/status" 2>/dev/null)
    if ! e2e_in_call "$HELD" write || [ $((0x${pending:-0} & 0x4000)) = 0 ]; then
        wait
        missed "SIGTERM did not reach the run while it sat in its cut"
        return
    fi
    wait
    grep -q '+++ killed by SIGTERM +++' "$WORK/stopped.trace" ||
        fail "the run did not end by its SIGTERM: $(tail -n 3 "$WORK/stopped.trace")"
    cmp -s "$LOG" "$WORK/before" ||
        fail "the cut line stayed: the log ends with \"$(tail -c 8 "$LOG")\""
}
attempt "a stop signal inside a cut line's repair waits until the line is gone" stop_signal_in_repair

# A hosting user may read a log that only root may write (0644). Taking
# flock on it, as anyone who can open a file can, must not keep root's runs
# from their lock, and so from cutting back a line the file took in part.
case_ "a user holding flock on a log only root writes keeps no root run from its repair"
log_of_earlier_runs 2040
chmod 0644 "$LOG"
cp "$LOG" "$WORK/before"
sim_account mallory 1002 admin
setpriv --reuid=1002 --regid=1002 --clear-groups -- flock -o "$LOG" sleep 60 &
holder=$!
for _ in $(seq 200); do
    flock -n "$LOG" true || break
    sleep 0.05
done
if flock -n "$LOG" true; then
    fail "fixture: the user never held flock on the log"
else
    sim_as 0 bash -c 'ulimit -f 2 && exec "$@"' limit \
        morvane-pellwick --json --id 1001 >"$WORK/flock.out" 2>&1
    [ "$(sim_normalise <"$WORK/flock.out")" = "$ROOT_QUERY" ] ||
        fail "the run answered: $(cat "$WORK/flock.out")"
    cmp -s "$LOG" "$WORK/before" ||
        fail "the cut line stayed: the log ends with \"$(tail -c 8 "$LOG")\""
fi
kill $(pgrep -P "$holder") "$holder" 2>/dev/null
wait

rm -rf "$WORK"
finish
