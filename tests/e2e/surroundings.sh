#!/usr/bin/env bash
# Hostile surroundings a caller may hand the program: an ignored SIGCHLD, a
# FIFO at the log path, a file-size limit below the log's size, a stack of
# 12 KiB, a standard output that is open but not writable. Each run must
# still answer.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

sim_account alice 1001 admin
sim_admin_settings "NOTIFY_CUSTOMER=yes"
sim_reader_reply 1001 '{"notification_allowed":true}'
LOG=/var/log/zun-stats3.log
MARKER=/home/alice/.zunstats/zunstats_notifications_off
ROOT_QUERY='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
SET='{"result":"success","timestamp":T}'

# run_via UID WRAPPER... -- ARGS...: runs the program as UID through a wrapper
# that prepares the surroundings and then execs the rest of its arguments.
run_via() {
    local uid=$1 wrapper=()
    shift
    while [ "$1" != -- ]; do
        wrapper+=("$1")
        shift
    done
    shift
    sim_as "$uid" timeout 20 "${wrapper[@]}" morvane-pellwick "$@" >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
}

case_ "a caller that ignores SIGCHLD still gets answers and sets"
ignore_sigchld=(perl -e '$SIG{CHLD} = "IGNORE"; exec @ARGV or die "exec: $!"')
run_via 0 "${ignore_sigchld[@]}" -- --json --id 1001
expect_status 0
expect_stdout <<<"$ROOT_QUERY"
run_via 1001 "${ignore_sigchld[@]}" -- --json --notifyUser false
expect_status 0
expect_stdout <<<"$SET"
[ -f "$MARKER" ] || fail "the marker was not made"
run_via 1001 "${ignore_sigchld[@]}" -- --json
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":false,"notificationsAllowed":true}
T
run_via 0 "${ignore_sigchld[@]}" -- --json --id 1001 --notifyUser true
expect_stdout <<<"$SET"
[ ! -e "$MARKER" ] || fail "the marker is still there"

case_ "a FIFO at the log path neither hangs a run nor gets a line"
rm -f "$LOG"
mkfifo -m 0666 "$LOG"
run_via 0 -- --help
expect_status 0
[ "$(head -n1 "$E2E_OUT")" = "CLI utility for configuring Morvane statistics notifier" ] ||
    fail "no help text: $(head -n1 "$E2E_OUT")"
run_via 1001 -- --json --notifyUser false
expect_status 0
expect_stdout <<<"$SET"
# With a reader waiting, the log is still no log.
exec 3<>"$LOG"
run_via 0 -- --json --id 1001 --notifyUser true
expect_status 0
expect_stdout <<<"$SET"
read -r -t 1 -u 3 line && fail "a line went into the FIFO: $line"
exec 3<&-
[ -p "$LOG" ] || fail "the FIFO was replaced"
rm -f "$LOG"

case_ "a file-size limit below the log's size loses only the lines"
# 36 whole lines, 2040 bytes: the limit of 2 KiB (ulimit -f counts 1024-byte
# blocks) falls inside the next line; at 1 KiB the log is over it already.
log_of_earlier_runs 2040
[ "$(stat -c %s "$LOG")" = 2040 ] || fail "fixture: log of $(stat -c %s "$LOG") bytes"
before=$(mktemp)
cp "$LOG" "$before"
for blocks in 2 1; do
    limit=(bash -c "ulimit -f $blocks && exec \"\$@\"" limit)
    run_via 0 "${limit[@]}" -- --json --id 1001
    expect_status 0
    expect_stdout <<<"$ROOT_QUERY"
    run_via 1001 "${limit[@]}" -- --json --notifyUser false
    expect_status 0
    expect_stdout <<<"$SET"
    [ -f "$MARKER" ] || fail "the marker was not made under a $blocks KiB limit"
    rm -f "$MARKER"
    cmp -s "$LOG" "$before" || fail "the log changed under a $blocks KiB limit: $(tail -c 200 "$LOG")"
done
rm -f "$before"
# Without the limit the next run's lines follow whole.
run 0 --json --id 1001
[ "$(sim_normalise <"$LOG" | tail -n +37)" = "TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username=\"alice\" reseller=\"admin\" source=\"admin NOTIFY_CUSTOMER\" allowed=true" ] ||
    fail "the lines after the limit: $(tail -n 4 "$LOG")"

case_ "a stack of 12 KiB, 3 KiB of it held by the environment: queries, sets and the feature check all answer"
# The kernel starts a stack up to 8 KiB below the top of its room, at random,
# and on some machines the dynamic loader alone needs most of 12 KiB: with a
# small limit, any program, /bin/true too, may then die before it starts.
# These runs are made without that randomness (setarch -R) and with an
# environment of their own, so that each has the same room every time: with
# a variable of 3 KiB in it, the loader still has about 2.7 KiB to spare
# here, and the program as much or more, while a frame of 4.6 KiB on the way
# to every child ends every run. Only the soft limit is lowered: the outside
# programs the run starts, whose stacks are theirs to size (the loader of
# setpriv, run by the entry program, needs more), raise it back through a
# wrapper.
OUTSIDE_PROGRAMS=(/usr/sbin/kelpfs_enter_user /usr/bin/kelpfs_enter
    /usr/share/zun-stats3/scripts/zunstats-cpapi-helper /usr/share/zun-stats/zun_stats_configs_reader)
if grep -qa __asan_init "$(command -v morvane-pellwick)"; then
    echo "skipped under the sanitizers: their frames do not fit a small stack" >&2
elif [ -n "${PELLWICK_E2E_OLD_KERNEL:-}" ]; then
    # The old kernel's statx is played by a preloaded library, and the
    # loader needs more than 12 KiB of stack to load one, for any program.
    echo "skipped as on the old kernel: its stand-in is a preloaded library, which no program loads in 12 KiB of stack" >&2
elif ! said=$(setarch -R true 2>&1); then
    echo "skipped: the stack cannot be placed without randomness here ($said)" >&2
else
    for outside in "${OUTSIDE_PROGRAMS[@]}"; do
        sim_wrap "$outside" 'ulimit -S -s 8192'
    done
    filler=$(printf '%3072s' '' | tr ' ' x)
    small_stack=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "FILLER=$filler" setarch -R
        bash -c 'ulimit -S -s 12 && exec "$@"' small-stack)
    # shellcheck disable=SC2034  # read through "${!answer}" below
    NOTICE='Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info'
    while read -r feature uid answer args; do
        echo "$feature" >/etc/zunstats-fake/panel/feature-ZUN
        failed=0
        for _ in 1 2 3; do
            # shellcheck disable=SC2086  # the arguments are words
            run_via "$uid" "${small_stack[@]}" -- $args
            if [ "$E2E_STATUS" != 0 ] || [ "$(sim_normalise <"$E2E_OUT")" != "${!answer}" ]; then
                failed=$((failed + 1))
                failure="status $E2E_STATUS, $(cat "$E2E_OUT" "$E2E_ERR" | head -c 300)"
            fi
        done
        [ "$failed" = 0 ] || fail "$failed of 3 runs as $uid with '$args' did not answer ($failure)"
    done <<'CASES'
true  0    ROOT_QUERY --json --id 1001
true  1001 ROOT_QUERY --json
true  1001 SET        --json --notifyUser false
true  0    SET        --json --id 1001 --notifyUser true
false 0    NOTICE     --json --id 1001
false 1001 NOTICE     --json --notifyUser false
CASES
    echo true >/etc/zunstats-fake/panel/feature-ZUN
    [ ! -e "$MARKER" ] || fail "the marker is left after the sets"
    for outside in "${OUTSIDE_PROGRAMS[@]}"; do
        sim_unwrap "$outside"
    done
fi

case_ "a standard output open for reading only is a failed write"
sim_as 0 morvane-pellwick --json --id 1001 1</dev/null 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 101
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: Bad file descriptor (os error 9)
T
sim_as 1001 morvane-pellwick --json 1</dev/null 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 101
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: Bad file descriptor (os error 9)
T

finish
