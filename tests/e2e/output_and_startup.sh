#!/usr/bin/env bash
# Start-up order, refusals, plain-text lines, and what happens to the answer
# line on the way out.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

sim_account alice 1001 admin
LOG=/var/log/zun-stats3.log

case_ "without --json only a plain line; the log is created but stays empty"
run 0
expect_status 255
expect_stdout <<'T'
Only JSON mode supported for now
T
[[ -f "$LOG" && ! -s "$LOG" ]] || fail "the log file should exist and be empty"
[ "$(stat -c %a "$LOG")" = 644 ] || fail "log mode $(stat -c %a "$LOG"), expected 644 under umask 022"

case_ "root must name the account"
run 0 --json
expect_status 255
expect_stdout <<'T'
Please, specify user id via --id option
T
run 0 --json --notifyUser false
expect_status 255
expect_stdout <<'T'
Please, specify user id via --id option
T
[ ! -s "$LOG" ] || fail "refusals log nothing"

case_ "root inside a user namespace is refused"
refusal=$(sim_user_namespace_refusal)
if [ -n "$refusal" ]; then
    echo "skipped here: $TEST_CASE: $refusal" >&2
else
    sim_as 0 unshare --user --map-root-user morvane-pellwick --json --id 1001 >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
    expect_status 0
    expect_stdout <<'T'
{"result":"error: permission denied","timestamp":T}
T
    [ ! -s "$LOG" ] || fail "the refusal logs nothing"
fi

case_ "help and version"
run 0 --help
expect_status 0
expect_stdout <<'T'
CLI utility for configuring Morvane statistics notifier

Usage: morvane-pellwick [OPTIONS]

Options:
  -j, --json                      Return data in JSON format
      --id <ID>                   User id
      --notifyUser <NOTIFY_USER>  Enable or disable notifications for user (true/false)
  -h, --help                      Print help
  -V, --version                   Print version
T
run 1001 --json --id 7 -V
expect_status 0
expect_stdout <<'T'
morvane-pellwick 3.0.0
T

case_ "a malformed command line"
run 0 --json --notify-user false
expect_status 2
expect_stdout </dev/null
expect_stderr <<'T'
error: unexpected argument '--notify-user' found
  tip: a similar argument exists: '--notifyUser'

Usage: morvane-pellwick [OPTIONS]

For more information, try '--help'.
T
run 0 --id=-1 --json
expect_status 2
[ "$(head -n1 "$E2E_ERR")" = "error: invalid value '-1' for '--id <ID>': -1 is not in 0..=4294967295" ] ||
    fail "id range report: $(head -n1 "$E2E_ERR")"
[ ! -s "$LOG" ] || fail "a malformed command line logs nothing"

case_ "the log filter"
MORVANE_PELLWICK_LOG=error run 0 --json --id 4242
MORVANE_PELLWICK_LOG=off run 0 --json --id 1001
MORVANE_PELLWICK_LOG='' run 0 --json --id 4242
expect_log <<'T'
TIME ERROR failed to query notification settings uid=4242 error=uid 4242 not found
T
: >"$LOG"

case_ "a full output device"
sim_as 0 morvane-pellwick --json --id 1001 >/dev/full 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 101
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: No space left on device (os error 28)
T

case_ "a closed standard output counts as written"
sim_as 0 morvane-pellwick --json --id 1001 >&- 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 0
sim_as 0 morvane-pellwick --json --id 1001 --notifyUser false >&- 2>"$E2E_ERR"
[ "$(sim_normalise <"$LOG" | tail -n1)" = "TIME  INFO notification preference updated uid=1001 notify=false" ] ||
    fail "with stdout closed the log must still be the log: $(tail -n1 "$LOG")"
grep -q '"result"' "$LOG" && fail "the answer went into the log file"

case_ "a vanished reader ends the run by SIGPIPE"
fifo=$(mktemp -u)
mkfifo "$fifo"
# shellcheck disable=SC2094  # both ends of one FIFO
exec 3<>"$fifo" 4>"$fifo"
exec 3<&-
sim_as 0 morvane-pellwick --json --id 1001 >&4 2>"$E2E_ERR"
E2E_STATUS=$?
exec 4>&-
rm -f "$fifo"
expect_status 141
expect_stderr </dev/null

case_ "without the ZUN feature only the notice, whatever the command line"
echo false >/etc/zunstats-fake/panel/feature-ZUN
rm -f "$LOG"
for args in "--help" "--json --id 1001" "--bogus"; do
    # shellcheck disable=SC2086
    run 0 $args
    expect_status 0
    expect_stdout <<'T'
Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info
T
    expect_stderr </dev/null
done
[ ! -e "$LOG" ] || fail "the notice run must not create the log"
rm /usr/share/zun-stats3/scripts/zunstats-cpapi-helper
run 1001 --json
expect_status 0
expect_stdout <<'T'
Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info
T

finish
