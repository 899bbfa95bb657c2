#!/usr/bin/env bash
# Outside programs that misbehave: output without end, megabytes of error
# output, a program that hangs, one that cannot be killed; a run stopped by a
# signal while its child runs; a small stack limit.
# Usage: hostile_children.sh PROGRAM FAKES_DIR UNKILLABLE_FAKE
. "$(dirname "$0")/lib.sh"
UNKILLABLE=$3
e2e_start "$@"

LOG=/var/log/zun-stats3.log
HOSTILE=/etc/zunstats-fake/hostile
# Where the fakes, run as any user, say which process they are.
PIDS=/var/log/pids
mkdir -p "$HOSTILE"
mkdir -m 1777 "$PIDS"
: >"$LOG"
chmod 0666 "$LOG"
for uid in 1001 1002 1003 1004 1005 1006 1007; do
    sim_account "user$uid" "$uid" admin
done
sim_admin_settings NOTIFY_CUSTOMER=yes

# Each outside program becomes a wrapper that, for the calling uid, does what
# $HOSTILE/<program>.<uid> says (a shell snippet that sees the arguments),
# and is otherwise the ordinary fake.
for program in /usr/share/zun-stats3/scripts/zunstats-cpapi-helper \
    /usr/share/zun-stats/zun_stats_configs_reader /usr/bin/kelpfs_enter /usr/sbin/kelpfs_enter_user; do
    sim_wrap "$program" <<'W'
behaviour=/etc/zunstats-fake/hostile/${0##*/}.$(id -u)
[ -f "$behaviour" ] && . "$behaviour"
W
done

hostile() { printf '%s\n' "$3" >"$HOSTILE/$1.$2"; } # hostile PROGRAM UID SNIPPET

# Waits (boundedly) until FILE names a process, and prints its id.
pid_in() {
    local i
    for ((i = 0; i < 500; i++)); do
        [ -s "$1" ] && {
            cat "$1"
            return 0
        }
        sleep 0.02
    done
    fail "$1 was never written"
}

gone() { [ -n "$1" ] && ! kill -0 "$1" 2>/dev/null; }

# expect_big_text NAME ACTUAL_FILE: as expect_text, for texts too long to
# show whole: a difference is told by the sizes and the first differing byte.
expect_big_text() {
    local expected actual
    expected=$(mktemp)
    actual=$(mktemp)
    cat >"$expected"
    sim_normalise <"$2" >"$actual"
    cmp -s "$expected" "$actual" ||
        fail "$1 differs ($(wc -c <"$actual") bytes, expected $(wc -c <"$expected")): $(cmp "$expected" "$actual" 2>&1 | head -c 200)"
    rm -f "$expected" "$actual"
}

# A user's run in the background, with the signals given back their default
# action (a script's background jobs ignore SIGINT) and no logging, so that
# the cases run meanwhile see only their own log lines. $! is the program.
background() {
    local uid=$1 out=$2
    shift 2
    MORVANE_PELLWICK_LOG=off setpriv --reuid="$uid" --regid="$uid" --clear-groups -- \
        env --default-signal=INT,TERM,HUP morvane-pellwick "$@" >"$out" 2>&1 &
}

# collect RUN_PID: waits for a background run, boundedly (it should end
# within about 30 s), and sets E2E_STATUS.
collect() {
    local i=0
    while kill -0 "$1" 2>/dev/null && ((i++ < 600)); do
        sleep 0.2
    done
    if kill -0 "$1" 2>/dev/null; then
        fail "the run was still going after 2 minutes"
        kill -KILL "$1"
    fi
    wait "$1"
    E2E_STATUS=$?
}

# The fake that cannot be killed by its user is killed here, whatever
# happened; so is any run still going.
cleanup() {
    [ -s "$PIDS/unkillable" ] && kill -KILL "$(cat "$PIDS/unkillable")" 2>/dev/null
    # shellcheck disable=SC2046  # one argument per job
    kill -KILL $(jobs -p) 2>/dev/null
}
trap cleanup EXIT

NOTICE='Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info'

# The three runs that end only at the 30 s limit go first and side by side;
# the quick cases run while they wait.
hung_reader_out=$(mktemp)
unkillable_out=$(mktemp)
hung_helper_out=$(mktemp)
hostile zun_stats_configs_reader 1003 "$E2E_RECORD_SELF >$PIDS/hung-reader; echo stuck >&2; exec sleep 300"
background 1003 "$hung_reader_out" --json
hung_reader_run=$!
install -o root -g root -m 4755 "$UNKILLABLE" /usr/bin/kelpfs_enter.unkillable
hostile kelpfs_enter 1004 'exec /usr/bin/kelpfs_enter.unkillable'
background 1004 "$unkillable_out" --json --notifyUser false
unkillable_run=$!
hostile zunstats-cpapi-helper 1005 "[ \"\$1\" = panel-feature ] && { $E2E_RECORD_SELF >$PIDS/hung-helper; exec sleep 300; }"
background 1005 "$hung_helper_out" --json
hung_helper_run=$!

case_ "a helper that floods an output at the feature check is killed: the notice"
for stream in 1 2; do
    rm -f "$PIDS/flood"
    hostile zunstats-cpapi-helper 1001 "[ \"\$1\" = panel-feature ] && { echo \$\$ >$PIDS/flood; exec yes >&$stream; }"
    run 1001 --json
    expect_status 0
    expect_stdout <<<"$NOTICE"
    gone "$(cat "$PIDS/flood")" || fail "the flooding helper (fd $stream) is still there"
done
rm "$HOSTILE/zunstats-cpapi-helper.1001"

case_ "panel queries that flood answer as a helper killed by SIGKILL does"
for query in user-info-sys admins; do
    hostile zunstats-cpapi-helper 0 "[ \"\$1\" = $query ] && kill -9 \$\$"
    run 0 --json --id 1001
    killed=$(sim_normalise <"$E2E_OUT")
    for flood in 'exec yes' 'exec yes >&2'; do
        hostile zunstats-cpapi-helper 0 "[ \"\$1\" = $query ] && $flood"
        run 0 --json --id 1001
        expect_status 0
        expect_stdout <<<"$killed"
    done
done
rm "$HOSTILE/zunstats-cpapi-helper.0"

case_ "a settings reader failing with megabytes of error output: answer and log cut, with the note"
reset_logs
sim_reader_reply 1002 oops
head -c 3145728 /dev/zero | tr '\0' e >/etc/zunstats-fake/reader/1002.err
echo 1 >/etc/zunstats-fake/reader/1002.status
run 1002 --json
e64k=$(head -c 65536 /dev/zero | tr '\0' e)
expect_status 0
expect_big_text stdout "$E2E_OUT" <<T
{"result":"error: Unable to get \"notifications_enabled\" parameter, reason: oops\n \n $e64k [... 3080192 more bytes left out]","timestamp":T}
T
expect_big_text log "$LOG" <<T
TIME  INFO processing request uid=1002 caller_uid=1002
TIME  INFO querying notification settings uid=1002
TIME ERROR configs_reader failed msg="Unable to get \"notifications_enabled\" parameter, reason: oops\n \n $e64k [... 3080192 more bytes left out]"
TIME ERROR failed to query notification settings uid=1002 error=Unable to get "notifications_enabled" parameter, reason: oops
 
 $e64k [... 3080192 more bytes left out]
T
rm /etc/zunstats-fake/reader/1002.*

case_ "an entry program failing with megabytes of error output: answer and log cut, with the note"
reset_logs
head -c 2097152 /dev/zero | tr '\0' k >/etc/zunstats-fake/kelpfs/fail
k64k=$(head -c 65536 /dev/zero | tr '\0' k)
run 1002 --json --notifyUser false
expect_status 0
expect_big_text stdout "$E2E_OUT" <<T
{"result":"error: kelpfs command failed: $k64k [... 2031616 more bytes left out]","timestamp":T}
T
expect_big_text log "$LOG" <<T
TIME  INFO processing request uid=1002 caller_uid=1002
TIME  INFO setting notification preference uid=1002 notify=false
TIME  INFO creating opt-out marker uid=1002 username="user1002"
TIME ERROR kelpfs command failed error=$k64k [... 2031616 more bytes left out]
TIME ERROR failed to update notification preference uid=1002 error=kelpfs command failed: $k64k [... 2031616 more bytes left out]
T
rm /etc/zunstats-fake/kelpfs/fail

case_ "the largest replies the output limit lets through give the answers small ones give"
reply=/etc/zunstats-fake/reader/1002
{
    printf '{"a":['
    yes 0 | head -n 8388000 | paste -sd, | tr -d '\n'
    printf '],"notification_allowed":true}'
} >"$reply"
run 1002 --json
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
# The fault's column counts three bytes for each invalid byte, as in the
# reply's decoding.
{
    printf '"'
    head -c 16777214 /dev/zero | tr '\0' '\377'
} >"$reply"
run 1002 --json
expect_status 0
expect_stdout <<'T'
{"result":"error: failed to parse configs_reader output: EOF while parsing a string at line 1 column 50331643","timestamp":T}
T
rm "$reply"
# A reseller of megabytes of invalid bytes goes into the log as an excerpt:
# whole characters (U+FFFD, three bytes each) within 64 KiB, then a note of
# the bytes left out.
reset_logs
invalid=$(mktemp)
head -c 2097152 /dev/zero | tr '\0' '\377' >"$invalid"
chmod 0644 "$invalid"
hostile zunstats-cpapi-helper 0 "[ \"\$1\" = user-info-sys ] && { printf '{\"users\":[{\"reseller\":\"'; cat $invalid; printf '\"}]}'; exit 0; }"
run 0 --json --id 1002
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":false}
T
expect_big_text log "$LOG" <<T
TIME  INFO processing request uid=1002 caller_uid=0
TIME  INFO querying notification settings uid=1002
TIME  INFO checked notifications_allowed username="user1002" reseller="$(head -c 21845 "$invalid" | LC_ALL=C sed 's/\xff/\xef\xbf\xbd/g') [... 2075307 more bytes left out]" source="admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)" allowed=false
T
rm -f "$invalid" "$HOSTILE/zunstats-cpapi-helper.0"
case_ "a stop signal while the helper runs: the helper is killed and collected, the run ends by the signal"
hostile zunstats-cpapi-helper 1006 "[ \"\$1\" = panel-feature ] && { echo \$\$ >$PIDS/stopped-helper; exec sleep 300; }"
for signal in TERM INT HUP; do
    rm -f "$PIDS/stopped-helper"
    out=$(mktemp)
    background 1006 "$out" --json
    run_pid=$!
    helper=$(pid_in "$PIDS/stopped-helper")
    kill -s "$signal" "$run_pid"
    collect "$run_pid"
    [ "$E2E_STATUS" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: status $E2E_STATUS"
    gone "$helper" || fail "SIG$signal: the helper outlived the run"
    [ ! -s "$out" ] || fail "SIG$signal: the run wrote $(cat "$out")"
    rm -f "$out"
done

case_ "a hang-up the caller ignores (nohup) stays ignored, by the run and its helper"
hostile zunstats-cpapi-helper 1007 "[ \"\$1\" = panel-feature ] && { echo \$\$ >$PIDS/nohup-helper; sleep 1; echo true; exit 0; }"
out=$(mktemp)
setpriv --reuid=1007 --regid=1007 --clear-groups -- nohup morvane-pellwick --json >"$out" 2>/dev/null &
run_pid=$!
helper=$(pid_in "$PIDS/nohup-helper")
kill -HUP "$run_pid" "$helper"
# The helper answers after a second; one that a busy machine let end before
# the hang-up came would make this a test of nothing. Still running after
# the signal, it was running when the signal came.
case $(sed 's/.*) //' "/proc/$helper/stat" 2>/dev/null | cut -d' ' -f1) in
'' | Z | X) fail "fixture: the helper had ended before the hang-up came" ;;
esac
collect "$run_pid"
expect_status 0
expect_text stdout "$out" <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":false}
T
rm -f "$out"

case_ "a 64 KiB stack is enough"
run_small_stack() {
    local uid=$1
    shift
    (ulimit -s 64 && sim_as "$uid" morvane-pellwick "$@") >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
}
run_small_stack 0 --json --id 1001
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
run_small_stack 1001 --json --notifyUser false
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
[ -e /home/user1001/.zunstats/zunstats_notifications_off ] || fail "the marker was not made"
expect_stderr </dev/null

case_ "a settings reader that hangs is killed at the limit, and the answer says so"
collect "$hung_reader_run"
expect_status 0
expect_text stdout "$hung_reader_out" <<'T'
{"result":"error: Unable to get \"notifications_enabled\" parameter, reason: timed out after 30s;  \n stuck\n","timestamp":T}
T
e2e_gone "$PIDS/hung-reader" || fail "the hung reader is still there"

case_ "a set-user-ID entry program that cannot be killed: the run still ends at the limit"
collect "$unkillable_run"
expect_status 0
expect_text stdout "$unkillable_out" <<'T'
{"result":"error: kelpfs command failed: timed out after 30s; entering\n","timestamp":T}
T
kill -0 "$(cat "$PIDS/unkillable")" 2>/dev/null ||
    fail "the fake was expected to outlive the run (its user cannot kill it)"

case_ "a helper that hangs at the feature check is killed at the limit: the notice"
collect "$hung_helper_run"
expect_status 0
expect_text stdout "$hung_helper_out" <<<"$NOTICE"
e2e_gone "$PIDS/hung-helper" || fail "the hung helper is still there"

rm -f "$hung_reader_out" "$unkillable_out" "$hung_helper_out"
finish
