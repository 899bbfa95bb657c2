#!/usr/bin/env bash
# The packages' log rotation, run with logrotate -f again and again while
# several runs append to the log on the simulated server: every line of every
# run is found whole in the log or in one of the rotated files, compressed or
# not, and after the last rotation no new log is made until a run makes it.
# Usage: logrotate.sh PROGRAM FAKES_DIR LOGROTATE_CONF
. "$(dirname "$0")/../e2e/lib.sh"
conf=$3
command -v logrotate >/dev/null ||
    { echo "skipped: 'logrotate' is not installed (make check installs it)" >&2; exit "$SIM_SKIP"; }

e2e_start "$@"

LOG=/var/log/zun-stats3.log
WRITERS=4
RUNS=40
# Each rotation keeps the moved file, up to the configuration's rotate count.
ROTATIONS=6
LINE='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z  (INFO|ERROR) [^ ].*[^ ]$'
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
WORK=$(mktemp -d)
# logrotate reads only a configuration that no one but root can change.
install -m 0644 "$conf" "$WORK/morvane-pellwick"

# How many lines one run writes.
run 0 --json --id 1001
per_run=$(wc -l <"$LOG")
rm -f "$LOG"

case_ "forced rotations while runs append lose and split no line"
writer() {
    for _ in $(seq "$RUNS"); do
        morvane-pellwick --json --id 1001 >>"$WORK/answers.$1" 2>&1
    done
}
pids=()
for i in $(seq "$WRITERS"); do
    writer "$i" &
    pids+=($!)
done
# A rotation counts only while a writer is still running, before and after.
during=0
for _ in $(seq "$ROTATIONS"); do
    sleep 0.3
    alive_before=$(jobs -rp | wc -l)
    logrotate -f -s "$WORK/state" "$WORK/morvane-pellwick" 2>>"$WORK/logrotate.err" ||
        fail "logrotate failed: $(cat "$WORK/logrotate.err")"
    [ "$alive_before" -gt 0 ] && [ "$(jobs -rp | wc -l)" -gt 0 ] && during=$((during + 1))
done
wait "${pids[@]}"
[ "$during" -ge 2 ] ||
    fail "fixture: only $during rotations happened while the runs were appending; the machine was too fast or too slow for this test"

answers=$(cat "$WORK"/answers.* | sim_normalise | sort | uniq -c | sed 's/^ *//')
expect_equal_answers="$((WRITERS * RUNS)) {\"result\":\"success\",\"timestamp\":T,\"notifyUser\":true,\"notificationsAllowed\":true}"
[ "$answers" = "$expect_equal_answers" ] || fail "the runs answered: $answers"
files=$(find /var/log -maxdepth 1 -name "${LOG##*/}*" | sort -V)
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
echo "$during rotations while the runs appended; $total lines in $(paste -sd ' ' <<<"$files")"
[ "$total" = $((WRITERS * RUNS * per_run)) ] ||
    fail "$total lines in $(paste -sd ' ' <<<"$files"), expected $((WRITERS * RUNS)) runs of $per_run"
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

rm -rf "$WORK"
finish
