#!/usr/bin/env bash
# The packages' log rotation, run with logrotate -f again and again while
# several runs append to the log on the simulated server: every line of every
# run is found whole in the log or in one of the rotated files, compressed or
# not, and after the last rotation no new log is made until a run makes it.
# Then unforced, from state files dated a week and a day back: the log is
# rotated once a week, or sooner when it grows over 100 MiB, and not before.
# Usage: logrotate.sh PROGRAM FAKES_DIR LOGROTATE_CONF
. "$(dirname "$0")/../e2e/lib.sh"
conf=$3
command -v logrotate >/dev/null ||
    {
        echo "skipped: 'logrotate' is not installed (make check installs it)" >&2
        exit "$SIM_SKIP"
    }

e2e_start "$@"

LOG=/var/log/zun-stats3.log
WRITERS=4
# Each rotation keeps the moved file, up to the configuration's rotate count.
ROTATIONS=6
# A writer that is never told to stop still ends.
MAX_RUNS=2000
LINE='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z  (INFO|ERROR) [^ ].*[^ ]$'
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
WORK=$(mktemp -d)
# logrotate reads only a configuration that no one but root can change.
install -m 0644 "$conf" "$WORK/morvane-pellwick"

# How many lines one run writes.
run 0 --json --id 1001
per_run=$(wc -l <"$LOG")
one_run=$(sim_normalise <"$LOG")
rm -f "$LOG"

case_ "forced rotations while runs append lose and split no line"
# The writers keep appending until every rotation is done, so each rotation
# falls among their runs however fast or slow the machine is.
writer() {
    local n=0
    while [ ! -e "$WORK/stop" ] && [ "$n" -lt "$MAX_RUNS" ]; do
        morvane-pellwick --json --id 1001 >>"$WORK/answers.$1" 2>&1
        n=$((n + 1))
    done
}
pids=()
for i in $(seq "$WRITERS"); do
    writer "$i" &
    pids+=($!)
done
# Each rotation waits until the writers have put a few runs' lines into the
# new log, so no rotation finds it missing or empty.
fresh_lines() { [ -e "$LOG" ] && [ "$(wc -l <"$LOG")" -ge $((WRITERS * per_run)) ]; }
rotated=0
for _ in $(seq "$ROTATIONS"); do
    waited=0
    until fresh_lines; do
        [ "$waited" -lt 600 ] || break
        sleep 0.05
        waited=$((waited + 1))
    done
    fresh_lines || break
    logrotate -f -s "$WORK/state" "$WORK/morvane-pellwick" 2>>"$WORK/logrotate.err" ||
        fail "logrotate failed: $(cat "$WORK/logrotate.err")"
    rotated=$((rotated + 1))
done
alive=$(jobs -rp | wc -l)
touch "$WORK/stop"
wait "${pids[@]}"
[ "$rotated" = "$ROTATIONS" ] ||
    fail "fixture: the writers put no new lines into the log for 30 s after rotation $rotated"
[ "$alive" = "$WRITERS" ] ||
    fail "fixture: only $alive of $WRITERS writers were still appending after the last rotation"
runs=$(cat "$WORK"/answers.* | wc -l)

answers=$(cat "$WORK"/answers.* | sim_normalise | sort | uniq -c | sed 's/^ *//')
expect_equal_answers="$runs {\"result\":\"success\",\"timestamp\":T,\"notifyUser\":true,\"notificationsAllowed\":true}"
[ "$answers" = "$expect_equal_answers" ] || fail "the runs answered: $answers"
files=$(find /var/log -maxdepth 1 -name "${LOG##*/}*" ! -name "*.lock" | sort -V)
all_lines() {
    local f
    for f in $files; do
        case $f in
        *.gz) zcat "$f" ;;
        *) cat "$f" ;;
        esac
    done
}
[ "$(wc -l <<<"$files")" -ge 3 ] || fail "the lines are in fewer than three files: $files"
total=$(all_lines | wc -l)
echo "$rotated rotations while $runs runs appended; $total lines in $(paste -sd ' ' <<<"$files")"
[ "$total" = $((runs * per_run)) ] ||
    fail "$total lines in $(paste -sd ' ' <<<"$files"), expected $runs runs of $per_run"
broken=$(all_lines | grep -cvE "$LINE")
[ "$broken" = 0 ] || fail "$broken lines are not whole: $(all_lines | grep -vE "$LINE" | head -n 3)"
# Bytes, not lines: a line glued to another, or a file ending mid-line.
for f in $files; do
    [ -z "$(case $f in *.gz) zcat "$f" ;; *) cat "$f" ;; esac | tail -c 1)" ] ||
        fail "$f does not end with a whole line"
done

case_ "a rotation creates no new log; the next run does"
[ -e "$LOG" ] && logrotate -f -s "$WORK/state" "$WORK/morvane-pellwick"
[ -e "$LOG" ] && fail "a log is there after the rotation"
run 0 --json --id 1001
[ "$(stat -c '%U %a' "$LOG" 2>/dev/null)" = "root 644" ] ||
    fail "the log after the next run: $(stat -c '%U %a' "$LOG" 2>&1)"

# Unforced, logrotate goes by the log's size and by the date of its last
# rotation in the state file, written here as logrotate writes it (numbers
# unpadded). `weekly` is due a week after the last rotation and on any
# Sunday but the one it was made on, so on a Sunday a rotation made at
# midnight stands in for yesterday's (and a `daily` one is not due either).
state_dated() {
    printf 'logrotate state -- version 2\n"%s" %s\n' "$LOG" "$(date -d "$1" +%Y-%-m-%-d-%-H:%-M:%-S)"
}
recent=yesterday
[ "$(date +%w)" != 0 ] || recent=00:00
# Last rotation | MiB of hole under the lines (tmpfs keeps none of it) |
# rotated | case.
rotation_cases=(
    "8 days ago|0|yes|a week after the last rotation a small log is rotated"
    "$recent|0|no|within the week a log under 100 MiB is left as it is"
    "$recent|101|yes|within the week a log over 100 MiB is rotated"
)
before=$SIM_SCRATCH/log.before
for row in "${rotation_cases[@]}"; do
    IFS='|' read -r when hole rotated name <<<"$row"
    case_ "$name"
    rm -f "$LOG" "$LOG".*
    [ "$hole" = 0 ] || truncate -s "${hole}M" "$LOG"
    for _ in 1 2 3; do run 0 --json --id 1001; done
    cp --sparse=always "$LOG" "$before"
    identity=$(stat -c '%i %s' "$LOG")
    state_dated "$when" >"$WORK/state.dated"
    day=$(date +%F)
    logrotate -v -s "$WORK/state.dated" "$WORK/morvane-pellwick" >"$WORK/verbose" 2>&1 ||
        fail "logrotate failed: $(cat "$WORK/verbose")"
    [ "$(date +%F)" = "$day" ] || fail "fixture: the day changed while logrotate ran"
    verdict=$(grep -oE 'log (needs|does not need) rotating.*' "$WORK/verbose")
    kept=$LOG
    [ "$rotated" = no ] || kept=$LOG.1
    expect_equal "the log's files (logrotate: ${verdict:-no verdict})" "$kept" \
        "$(find /var/log -maxdepth 1 -name "${LOG##*/}*" ! -name "*.lock" | sort)"
    # Moved or left, it is the same file, every byte of it.
    if [ -e "$kept" ] && { [ "$(stat -c '%i %s' "$kept")" != "$identity" ] || ! cmp -s "$before" "$kept"; }; then
        fail "$kept is not the log as it was: $(stat -c '%i %s' "$kept"), was $identity"
    fi
    if [ "$rotated" = yes ] && [ ! -e "$LOG" ]; then
        run 0 --json --id 1001
        expect_equal "the next run's new log" "$one_run" "$(sim_normalise <"$LOG" 2>&1)"
    fi
done

rm -rf "$WORK"
finish
