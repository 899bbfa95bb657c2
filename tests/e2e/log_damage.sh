#!/usr/bin/env bash
# The log is the one file that root's runs and every hosting user share.
# What a user may do to it (read it and lock it for reading, hold its write
# lock where everyone may write it, fill the disk under it, empty it in
# place while a run cuts a line back, stall a run) must never leave a cut
# line or one glued to another, put bytes in it that no run wrote, or cost
# a run more than the wait the manual page states.
# Usage: log_damage.sh PROGRAM FAKES_DIR RECORD_LOCK
. "$(dirname "$0")/lib.sh"
RECORD_LOCK=$3

e2e_need_strace "delay"

e2e_start "$@"

LOG=/var/log/zun-stats3.log
# A whole event line, as the program writes it.
EVENT='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z  (INFO|ERROR) [^ ].*[^ ]$'
ROOT_QUERY='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_LINES='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true'

install -m 0755 "$RECORD_LOCK" /usr/bin/record_lock
sim_account alice 1001 admin
sim_account mallory 1002 admin
sim_account carol 1003 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
sim_reader_reply 1001 '{"notification_allowed":true}'
sim_reader_reply 1003 '{"notification_allowed":true}'
WORK=$(mktemp -d)

# log_leaving ROOM: the log holds whole event lines of an earlier run and
# leaves ROOM bytes in its last page, fewer than a line of the program's.
log_leaving() {
    local size=$((4096 - $1)) line="2025-03-01T10:20:30.123456Z  INFO an earlier run's event"
    local lines=$((size / (${#line} + 1) - 1)) i
    {
        for ((i = 0; i < lines; i++)); do echo "$line"; done
        # The last line takes up what is left.
        printf '%s %s\n' "$line" "$(head -c $((size - (lines + 1) * (${#line} + 1) - 1)) /dev/zero | tr '\0' x)"
    } >"$LOG"
    [ "$(stat -c %s "$LOG")" = "$size" ] || fail "fixture: the log holds $(stat -c %s "$LOG") bytes, not $size"
}

# hold_lock UID read|write [FILE]: UID holds a POSIX record lock on the
# whole of FILE (the log by default), as record_lock takes it, until
# let_go_lock; HOLDER is its pid.
hold_lock() {
    : >"$WORK/holder.out"
    # Started as itself, not in a subshell, so that HOLDER is the holder.
    setpriv --reuid="$1" --regid="$1" --clear-groups -- record_lock "${3:-$LOG}" "$2" >"$WORK/holder.out" 2>&1 &
    HOLDER=$!
    for _ in $(seq 600); do
        grep -q '^locked$' "$WORK/holder.out" && return
        kill -0 "$HOLDER" 2>/dev/null || break
        sleep 0.05
    done
    fail "fixture: uid $1 took no $2 lock on the log: $(cat "$WORK/holder.out")"
}
let_go_lock() {
    kill "$HOLDER" 2>/dev/null
    wait "$HOLDER" 2>/dev/null
}

# check_whole WHAT: every line of the log is a whole event line, and the
# log holds no byte no run wrote.
check_whole() {
    local broken nul
    [ -z "$(tail -c 1 "$LOG")" ] || fail "$1: the log ends inside a line: ...$(tail -c 60 "$LOG")"
    nul=$(tr -cd '\0' <"$LOG" | wc -c)
    [ "$nul" = 0 ] || fail "$1: the log holds $nul zero bytes"
    broken=$(grep -cvE "$EVENT" "$LOG")
    [ "$broken" = 0 ] || fail "$1: $broken lines are not whole: $(grep -vE "$EVENT" "$LOG" | head -n 3)"
}

root_query() { sim_as 0 morvane-pellwick --json --id 1001 >"$WORK/$1.out" 2>&1; }
check_answer() {
    [ "$(sim_normalise <"$WORK/$1.out")" = "$ROOT_QUERY" ] ||
        fail "the $1 run answered: $(cat "$WORK/$1.out")"
}

case_ "a user's read lock on root's log and a full disk: a root run's line goes in whole or not at all"
e2e_small_disk 64
log_leaving 20
chmod 0644 "$LOG"
cp "$LOG" "$WORK/before"
hold_lock 1002 read
e2e_fill_disk
root_query full
check_answer full
cmp -s "$LOG" "$WORK/before" ||
    fail "the full disk took part of a line: the log ends with \"$(tail -c 30 "$LOG")\""
e2e_free_disk
root_query room
check_answer room
check_whole "after room came back"
expect_equal "the next run's lines" "$QUERY_LINES" "$(tail -c +4077 "$LOG" | sim_normalise)"
let_go_lock
e2e_whole_disk

# Each kind of run, as its uid and its arguments, once on a roomy log, to
# know how many lines it writes.
RUNS=(
    "0 --json --id 1001" "0 --json --id 1003 --notifyUser false" "0 --json --id 1003 --notifyUser true"
    "1001 --json" "1003 --json --notifyUser false" "1003 --json --notifyUser true"
)
LINES_OF=()
: >"$LOG"
chmod 0666 "$LOG"
for r in "${RUNS[@]}"; do
    : >"$LOG"
    # shellcheck disable=SC2086  # the uid and the arguments
    sim_as ${r%% *} morvane-pellwick ${r#* } >/dev/null 2>&1
    LINES_OF+=("$(wc -l <"$LOG")")
done

# 100 runs at once, root's and users', queries and changes, five times over,
# while the disk under the log fills and empties again and again: what a
# full disk refuses is lost whole, and every line that is there is whole,
# whether a reader holds its lock on the log all along (`with`) or not
# (`without`). A line meets the edge of the disk only where it would need a
# page more, a few times in a hundred runs: hence the rounds.
ROUNDS=5
many_runs_on_a_filling_disk() {
    local i r round expected=0 got runs
    e2e_small_disk 256
    : >"$LOG"
    chmod 0666 "$LOG"
    [ "$1" = with ] && hold_lock 1002 read
    rm -f "$WORK/stop" "$WORK/fills"
    (
        until [ -e "$WORK/stop" ]; do
            cat /dev/zero >/var/log/.filler 2>/dev/null
            echo >>"$WORK/fills"
            sleep 0.003
            rm -f /var/log/.filler
            sleep 0.003
        done
    ) &
    local filler=$!
    until [ -s "$WORK/fills" ]; do sleep 0.01; done
    for ((round = 0; round < ROUNDS; round++)); do
        runs=()
        for ((i = 0; i < 100; i++)); do
            r=${RUNS[i % ${#RUNS[@]}]}
            expected=$((expected + LINES_OF[i % ${#RUNS[@]}]))
            # shellcheck disable=SC2086  # the uid and the arguments
            sim_as ${r%% *} morvane-pellwick ${r#* } >"$WORK/many.$round.$i.out" 2>&1 &
            runs+=($!)
        done
        wait "${runs[@]}"
    done
    touch "$WORK/stop"
    wait "$filler"
    [ "$1" = with ] && let_go_lock
    e2e_free_disk
    for f in "$WORK"/many.*.out; do
        grep -q '^{"result":' "$f" || fail "a run answered: $(cat "$f")"
    done
    rm -f "$WORK"/many.*.out
    check_whole "$ROUNDS times 100 runs $1 a reader's lock"
    got=$(wc -l <"$LOG")
    e2e_whole_disk
    # Only a disk that was full while some run wrote has tested anything.
    [ "$got" -lt "$expected" ] || missed "no line met a full disk ($got of $expected lines went in)"
    [ "$got" -gt 0 ] || missed "no line found room ($got of $expected lines went in)"
}
with_reader() { many_runs_on_a_filling_disk with; }
without_reader() { many_runs_on_a_filling_disk without; }
attempt "runs 100 at a time on a disk that fills and empties, a reader holding its lock: every line whole" with_reader
attempt "runs 100 at a time on a disk that fills and empties, no lock in the way: every line whole" without_reader

# A run held, by strace, for STALL microseconds inside the write that a full
# disk cut (on a file system that cannot set room aside, as strace makes it
# answer), which is past the wait of the next run; that one then appends
# without the lock and must not glue its first line to the cut one.
STALL=3000000
held_past_the_wait() {
    e2e_small_disk 64
    log_leaving 8
    chmod 0644 "$LOG"
    cp "$LOG" "$WORK/before"
    e2e_fill_disk
    strace -qqq -o "$WORK/held.trace" -e inject=fallocate:error=EOPNOTSUPP \
        -P "$LOG" -e trace=write,fallocate -e "inject=write:delay_exit=$STALL:when=1" \
        morvane-pellwick --json --id 1001 >"$WORK/held.out" 2>"$WORK/held.err" &
    STRACE=$!
    wait_for_call write 4096
    local strace=$STRACE held=$HELD
    if [ -z "$held" ]; then
        wait
        e2e_whole_disk
        missed "the held run never sat after a cut write (log of $(stat -c %s "$LOG") bytes)"
        return
    fi
    e2e_free_disk
    root_query other
    local still_held=yes
    e2e_in_call "$held" write || still_held=no
    wait "$strace"
    check_answer held
    check_answer other
    cmp -s <(head -c 4088 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
    # The cut part stays: the other run's line came after it, so it is not
    # the held run's to cut; what follows starts on a line of its own.
    tail -c +4089 "$LOG" >"$WORK/after"
    head -n 1 "$WORK/after" | grep -qE '^[0-9]{4}-[0-9]{2}-$' ||
        fail "the other run's line is glued to the cut one: $(head -n 1 "$WORK/after")"
    tail -n +2 "$WORK/after" | grep -vE "$EVENT" >"$WORK/broken" &&
        fail "lines after the cut one are not whole: $(head -n 3 "$WORK/broken")"
    expect_equal "the other run's lines, then the held run's last two" \
        "$QUERY_LINES
$(tail -n 2 <<<"$QUERY_LINES")" "$(tail -n +2 "$WORK/after" | sim_normalise)"
    e2e_whole_disk
    [ "$still_held" = yes ] || missed "the held run was let go before the other run ended"
}
attempt "a run held past the wait with its line cut: the next run's lines stay whole" held_past_the_wait

# A run held, by strace, on its way into the cut of a line a full disk took
# in part, while the log is emptied in place (as a copying rotation does):
# the cut must not lengthen the emptied log with zero bytes.
truncated_before_the_cut() {
    e2e_small_disk 64
    log_leaving 8
    chmod 0644 "$LOG"
    e2e_fill_disk
    strace -qqq -o "$WORK/cut.trace" -e inject=fallocate:error=EOPNOTSUPP \
        -e trace=ftruncate,fallocate -e "inject=ftruncate:delay_enter=2000000:when=1" \
        morvane-pellwick --json --id 1001 >"$WORK/cut.out" 2>"$WORK/cut.err" &
    STRACE=$!
    wait_for_call ftruncate
    local strace=$STRACE held=$HELD
    if [ -z "$held" ]; then
        wait
        e2e_whole_disk
        missed "the run never reached its cut"
        return
    fi
    truncate -s 0 "$LOG"
    e2e_free_disk
    local still_held=yes
    e2e_in_call "$held" ftruncate || still_held=no
    wait "$strace"
    check_answer cut
    check_whole "the log emptied before the cut"
    # The held run's first line was cut back; its other two went in after.
    expect_equal "the log" "$(tail -n 2 <<<"$QUERY_LINES")" "$(sim_normalise <"$LOG")"
    e2e_whole_disk
    [ "$still_held" = yes ] || missed "the run left its cut before the log was emptied"
}
attempt "a log emptied in place between a run's look and its cut gets no zero bytes" truncated_before_the_cut

# Where everyone may write the log, everyone may take its lock (the lock
# file beside it, which has the log's write bits): held, it costs a run the
# wait once, and the run's lines go in all the same. A write lock on the
# log itself is no lock of ours, and costs nothing.
LOCK=$LOG.lock
for held in "$LOCK 1" "$LOG 0"; do
    read -r file waits <<<"$held"
    case_ "a user's write lock on ${file##*/}, writable by all: the run waits $((2 * waits)) seconds, and its lines go in"
    : >"$LOG"
    chmod 0666 "$LOG"
    # A run gives the lock file the log's write bits.
    root_query lock_mode
    : >"$LOG"
    hold_lock 1002 write "$file"
    started=$EPOCHREALTIME
    root_query write_lock
    ended=$EPOCHREALTIME
    let_go_lock
    check_answer write_lock
    expect_equal "the log" "$QUERY_LINES" "$(sim_normalise <"$LOG")"
    # Waited for, the lock holds the run back by the wait at least: a lower
    # bound, which no busy machine can break.
    took=$(awk -v s="${started/,/.}" -v e="${ended/,/.}" 'BEGIN { print e - s }')
    if [ "$waits" = 1 ]; then
        awk -v t="$took" 'BEGIN { exit !(t >= 2) }' || fail "the run did not wait for the lock: it took $took s"
    else
        awk -v t="$took" 'BEGIN { exit !(t < 2) }' || fail "the run waited for a lock on the log: it took $took s"
    fi
done

# A run whose wait ran out appends without the lock, and so cannot cut a
# part back; on a full disk its line must not be begun at all.
case_ "a lock held past the wait and a full disk: a run's lines go in whole or not at all"
e2e_small_disk 64
log_leaving 20
chmod 0666 "$LOG"
root_query lock_mode
log_leaving 20
cp "$LOG" "$WORK/before"
hold_lock 1002 write "$LOCK"
e2e_fill_disk
root_query unlocked
check_answer unlocked
let_go_lock
cmp -s "$LOG" "$WORK/before" ||
    fail "the full disk took part of a line: the log ends with \"$(tail -c 30 "$LOG")\""
e2e_free_disk
e2e_whole_disk

# A writer that holds the lock and turns it into a read lock on the same
# open (only root can read the lock file) is a reader from then on, and not
# waited for: after the turn, the run looks at the lock once more at the
# most, rather than until its wait ends. Counted in the run's lock calls,
# which strace times.
turned_reader() {
    : >"$LOG"
    hold_lock 0 write "$LOCK"
    strace -qqq -ttt -o "$WORK/turn.trace" -e trace=fcntl \
        morvane-pellwick --json --id 1001 >"$WORK/turn.out" 2>"$WORK/turn.err" &
    local strace=$! turned looks
    local tries
    until tries=$(grep -c F_OFD_SETLK "$WORK/turn.trace" 2>/dev/null) && [ "$tries" -ge 3 ]; do
        kill -0 "$strace" 2>/dev/null || break
        sleep 0.01
    done
    kill -USR1 "$HOLDER"
    for _ in $(seq 600); do
        grep -q '^reader ' "$WORK/holder.out" && break
        sleep 0.01
    done
    wait "$strace"
    let_go_lock
    turned=$(awk '/^reader / { print $2 }' "$WORK/holder.out")
    [ -n "$turned" ] || fail "fixture: the holder did not turn reader: $(cat "$WORK/holder.out")"
    check_answer turn
    expect_equal "the log" "$QUERY_LINES" "$(sim_normalise <"$LOG")"
    looks=$(awk -v t="$turned" '/F_OFD_SETLK/ && $1 > t { n++ } END { print n + 0 }' "$WORK/turn.trace")
    [ "$looks" -le 2 ] || fail "the run looked at the lock $looks times after its holder turned reader"
    # A run done before the turn tested nothing.
    awk -v t="$turned" '/F_OFD_SETLK/ && $1 < t { n++ } END { exit !(n >= 3) }' "$WORK/turn.trace" ||
        missed "the run was not waiting when the holder turned reader"
}
attempt "a writer that turns reader is waited for no longer than the next look" turned_reader

rm -rf "$WORK"
finish
