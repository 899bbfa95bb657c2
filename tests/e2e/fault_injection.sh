#!/usr/bin/env bash
# System calls that fail at the worst moment (strace's syscall tampering):
# each run must still answer whole, fail closed, keep its log lines whole and
# leave no process or file behind.
. "$(dirname "$0")/lib.sh"

e2e_need_strace "tamper with"

e2e_start "$@"

LOG=/var/log/zun-stats3.log
CALLS=/var/log/kelpfs-calls.log
READER=/usr/share/zun-stats/zun_stats_configs_reader
HELPER=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
NOTICE='Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info'

sim_account alice 1001 admin
sim_account bob 1002 res1
sim_account carol 1003 admin
sim_admin_settings "notify_customer = Yes" "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no"
sim_reader_reply 1002 '{"notification_allowed":true}'

# Each traced run carries this variable with a value of its own; any process
# still carrying it once the run is over was left behind.
TAG_NAME=PELLWICK_FAULT_RUN
TAG_COUNT=0

# Processes left behind by the last traced run, one pid per line.
leftovers() {
    grep -l -s -z -x "$TAG_NAME=$E2E_TAG" /proc/[0-9]*/environ | cut -d/ -f3
}

# traced UID STRACE_OPTIONS... -- ARGS...: runs the program as UID (0: root)
# under `strace -f` with the given tampering, capturing stdout, stderr and the
# status like run(); then checks that nothing it started is still running.
traced() {
    local uid=$1
    shift
    local options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    [ "$uid" -eq 0 ] || options+=(-u "$(id -nu "$uid")")
    TAG_COUNT=$((TAG_COUNT + 1))
    E2E_TAG=$TAG_COUNT.$$
    # LeakSanitizer cannot stop the world under a tracer; the other scripts
    # check for leaks.
    env "$TAG_NAME=$E2E_TAG" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        timeout -k 5 120 strace -f -qqq -o /dev/null "${options[@]}" \
        /usr/bin/morvane-pellwick "$@" >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
    # strace's own note where a -P path is reached through a symbolic link.
    sed -i '/^strace: Requested path ".*" resolved into ".*"$/d' "$E2E_ERR"
    [ "$E2E_STATUS" -ne 124 ] || fail "the run did not end within 120 s"
    local left
    left=$(leftovers)
    if [ -n "$left" ]; then
        fail "processes left behind: $(xargs <<<"$left")"
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null
    fi
}

# Whether the run answered with exactly this JSON line (times normalised).
answered() { [ "$(sim_normalise <"$E2E_OUT")" = "$1" ]; }

no_marker() {
    [ ! -e "/home/$1/.zunstats/zunstats_notifications_off" ] || fail "a marker was made for $1"
}
marker_of() {
    local owner
    owner=$(stat -c %U "/home/$1/.zunstats/zunstats_notifications_off" 2>&1)
    [ "$owner" = "$1" ] || fail "the marker of $1 should be $1's own file: $owner"
}

# Back to a server where nobody has a marker and both logs are empty.
fresh() {
    rm -rf /home/alice/.zunstats /home/bob/.zunstats /home/carol/.zunstats
    reset_logs
    chmod 0666 "$LOG"
}

SET_ALICE_LOG='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO setting notification preference uid=1001 notify=false
TIME  INFO creating opt-out marker uid=1001 username="alice"'

case_ "the log cannot be opened: the run works and logs nothing"
for error in EACCES EMFILE ENOSPC; do
    fresh
    rm "$LOG"
    traced 0 -P "$LOG" -e "inject=openat:error=$error" -- --json --id 1001 --notifyUser false
    expect_status 0
    expect_stdout <<'T'
{"result":"success","timestamp":T}
T
    expect_stderr </dev/null
    expect_kelpfs_calls <<'T'
kelpfs_enter_user alice mkdir -p /home/alice/.zunstats
kelpfs_enter_user alice touch /home/alice/.zunstats/zunstats_notifications_off
T
    marker_of alice
    [ ! -e "$LOG" ] || fail "$error: the log was created"
done
# An existing log stays as it was.
fresh
echo "an earlier line" >"$LOG"
traced 1002 -P "$LOG" -e inject=openat:error=EACCES -- --json
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_log <<'T'
an earlier line
T

# pipe_call N UID ARGS...: strace's number for the Nth pipe the program makes
# for its children (close-on-exec, two per child), counted in a run without
# faults: a sanitizer runtime makes pipes of its own in between.
pipe_call() {
    local nth=$1 uid=$2 probe
    shift 2
    probe=$(mktemp)
    local as_user=()
    [ "$uid" -eq 0 ] || as_user=(-u "$(id -nu "$uid")")
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -qqq -o "$probe" -e trace=pipe2 "${as_user[@]}" /usr/bin/morvane-pellwick "$@" \
        >/dev/null 2>&1
    awk -v nth="$nth" '/^pipe2\(/ { calls++ } /^pipe2\(.*O_CLOEXEC/ && ++ours == nth { print calls; exit }' "$probe"
    rm -f "$probe"
}

case_ "a pipe cannot be made"
# The feature check's pipes are the 1st and 2nd, the next child's the 3rd
# and 4th.
SET_ALICE=(--json --id 1001 --notifyUser false)
when=$(pipe_call 1 0 "${SET_ALICE[@]}")
fresh
rm "$LOG"
traced 0 -e "inject=pipe2:error=EMFILE:when=$when" -- "${SET_ALICE[@]}"
expect_status 0
expect_stdout <<<"$NOTICE"
[ ! -e "$LOG" ] || fail "the feature check's failure created the log"
expect_kelpfs_calls </dev/null
for nth in 3 4; do
    when=$(pipe_call "$nth" 0 "${SET_ALICE[@]}")
    fresh
    traced 0 -e "inject=pipe2:error=EMFILE:when=$when" -- "${SET_ALICE[@]}"
    expect_status 0
    expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: Too many open files (os error 24)","timestamp":T}
T
    expect_stderr </dev/null
    expect_log <<T
$SET_ALICE_LOG
TIME ERROR failed to update notification preference uid=1001 error=failed to run /sbin/kelpfs_enter_user: Too many open files (os error 24)
T
    expect_kelpfs_calls </dev/null
    no_marker alice
done
when=$(pipe_call 3 1002 --json)
fresh
traced 1002 -e "inject=pipe2:error=EMFILE:when=$when" -- --json
expect_stdout <<T
{"result":"error: failed to run $READER: Too many open files (os error 24)","timestamp":T}
T
expect_log <<T
TIME  INFO processing request uid=1002 caller_uid=1002
TIME  INFO querying notification settings uid=1002
TIME ERROR failed to run zun_stats_configs_reader error=Too many open files (os error 24)
TIME ERROR failed to query notification settings uid=1002 error=failed to run $READER: Too many open files (os error 24)
T

case_ "a child cannot be started"
# posix_spawn uses clone3, or clone where the kernel lacks it. strace counts
# calls per process; the fake programs fork with clone too, but fewer times
# than the counts below, so only the program's own starts fail.
CLONE=clone,clone3:error=EAGAIN
fresh
rm "$LOG"
traced 0 -e "inject=$CLONE:when=1" -- --json --id 1001
expect_status 0
expect_stdout <<<"$NOTICE"
[ ! -e "$LOG" ] || fail "the feature check's failure created the log"
fresh
traced 0 -e "inject=$CLONE:when=2" -- --json --id 1001 --notifyUser false
expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: Resource temporarily unavailable (os error 11)","timestamp":T}
T
expect_kelpfs_calls </dev/null
no_marker alice
# The directory is made; the marker is not.
fresh
traced 0 -e "inject=$CLONE:when=3" -- --json --id 1001 --notifyUser false
expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: Resource temporarily unavailable (os error 11)","timestamp":T}
T
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO setting notification preference uid=1001 notify=false
TIME  INFO creating opt-out marker uid=1001 username="alice"
TIME ERROR failed to update notification preference uid=1001 error=failed to run /sbin/kelpfs_enter_user: Resource temporarily unavailable (os error 11)
T
expect_kelpfs_calls <<'T'
kelpfs_enter_user alice mkdir -p /home/alice/.zunstats
T
no_marker alice
fresh
traced 0 -e "inject=$CLONE:when=2" -- --json --id 1001
expect_stdout <<'T'
{"result":"error: failed to run cpapi helper: Resource temporarily unavailable (os error 11)","timestamp":T}
T

case_ "an exec fails"
fresh
traced 0 -P /sbin/kelpfs_enter_user -e inject=execve:error=EACCES -- --json --id 1001 --notifyUser false
expect_status 0
expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: Permission denied (os error 13)","timestamp":T}
T
expect_stderr </dev/null
expect_log <<T
$SET_ALICE_LOG
TIME ERROR failed to update notification preference uid=1001 error=failed to run /sbin/kelpfs_enter_user: Permission denied (os error 13)
T
expect_kelpfs_calls </dev/null
no_marker alice
fresh
traced 1002 -P /usr/bin/kelpfs_enter -e inject=execve:error=ENOENT -- --json --notifyUser false
expect_stdout <<'T'
{"result":"error: failed to run /usr/bin/kelpfs_enter: No such file or directory (os error 2)","timestamp":T}
T
expect_kelpfs_calls </dev/null
no_marker bob
fresh
traced 1002 -P "$READER" -e inject=execve:error=EACCES -- --json
expect_stdout <<T
{"result":"error: failed to run $READER: Permission denied (os error 13)","timestamp":T}
T
fresh
rm "$LOG"
traced 0 -P "$HELPER" -e inject=execve:error=ENOENT -- --json --id 1001
expect_status 0
expect_stdout <<<"$NOTICE"
[ ! -e "$LOG" ] || fail "the feature check's failure created the log"

case_ "poll fails"
fresh
rm "$LOG"
traced 0 -e inject=poll:error=ENOMEM:when=1 -- --json --id 1001 --notifyUser false
expect_status 0
expect_stdout <<<"$NOTICE"
[ ! -e "$LOG" ] || fail "the feature check's failure created the log"
# The feature check usually polls twice; should it need a third time, the
# failure ends it instead of the entry program's run.
fresh
traced 0 -e inject=poll:error=ENOMEM:when=3+ -- --json --id 1001 --notifyUser false
expect_status 0
if answered "$NOTICE"; then
    expect_kelpfs_calls </dev/null
else
    expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: Cannot allocate memory (os error 12)","timestamp":T}
T
    expect_log <<T
$SET_ALICE_LOG
TIME ERROR failed to update notification preference uid=1001 error=failed to run /sbin/kelpfs_enter_user: Cannot allocate memory (os error 12)
T
    # The entry program was killed at once: it may have logged its call, but
    # never got to the marker.
    grep -v -x 'kelpfs_enter_user alice mkdir -p /home/alice/.zunstats' "$CALLS" &&
        fail "commands ran after the failure"
fi
no_marker alice

case_ "a settings file whose read fails midway counts as unreadable"
# The setting that grants is in the first chunk read (64 KiB); the second
# read fails. Read whole, each file grants; failed, the administrator's file
# counts as one where every setting is false, and a reseller's as none, so
# that the administrator's NOTIFY_INCLUDE_RESELLER_CUSTOMER=no decides.
SETTINGS=/etc/sysconfig/zunstats.config
while read -r file setting uid; do
    {
        echo "$setting"
        yes '# a comment that pads the file past the first chunk' | head -c 70000
    } \
        >"$SETTINGS/$file"
    for faults in "" "-e inject=read:error=EIO:when=2"; do
        fresh
        # shellcheck disable=SC2086  # the options are words
        traced 0 -P "$SETTINGS/$file" $faults -- --json --id "$uid"
        expect_status 0
        allowed=true
        [ -z "$faults" ] || allowed=false
        answered "{\"result\":\"success\",\"timestamp\":T,\"notifyUser\":true,\"notificationsAllowed\":$allowed}" ||
            fail "$file${faults:+, its second read failing}: $(cat "$E2E_OUT")"
    done
done <<'CASES'
Pellwick.cfg                NOTIFY_CUSTOMER=yes             1001
resellers.d/res1_Pellwick.cfg NOTIFY_CUSTOMERS_ON_FAULTS=yes 1002
CASES
rm "$SETTINGS/resellers.d/res1_Pellwick.cfg"
sim_admin_settings "notify_customer = Yes" "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no"

case_ "writing the answer fails"
fresh
traced 0 -P "$E2E_OUT" -e inject=write:error=EIO -- --json --id 1001
expect_status 101
expect_stdout </dev/null
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: Input/output error (os error 5)
T
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
T
# strace cannot cut a write short; it reports 7 bytes written and writes
# nothing. The program must go on with the rest, so the file holds the
# line from its 8th byte on, nothing twice.
fresh
traced 0 -P "$E2E_OUT" -e inject=write:retval=7:when=1 -- --json --id 1001
expect_status 0
expect_stdout <<'T'
t":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_stderr </dev/null
# A write that takes nothing, again and again, must not spin forever.
fresh
traced 0 -P "$E2E_OUT" -e inject=write:retval=0 -- --json --id 1001
expect_status 101
expect_stdout </dev/null
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: Input/output error (os error 5)
T

case_ "the first /proc walk fails: nobody is served"
# Under -P /proc each walk opens /proc and then /proc/<pid> through it.
fresh
traced 0 -P /proc -e inject=openat:error=EMFILE:when=1 -- --json --id 1001 --notifyUser false
expect_status 0
expect_stdout <<'T'
{"result":"error: permission denied","timestamp":T}
T
expect_log </dev/null
expect_kelpfs_calls </dev/null
no_marker alice

# Root is decided once, at the start. A walk that fails later must never
# turn root into an ordinary user: the user's entry program run as root, or
# the settings reader asked as root.
LATER_WALKS=(
    "-P /proc -e inject=openat:error=EMFILE:when=3"
    "-P /proc -e inject=openat:error=EMFILE:when=3+"
    # With many processes the first listing takes two reads and fails
    # instead, which must refuse the request.
    "-P /proc -e inject=getdents64:error=EIO:when=2+"
)
case_ "a later /proc walk fails during a root set"
for faults in "${LATER_WALKS[@]}"; do
    fresh
    # shellcheck disable=SC2086
    traced 0 $faults -- --json --id 1003 --notifyUser false
    expect_status 0
    if answered '{"result":"error: permission denied","timestamp":T}'; then
        expect_kelpfs_calls </dev/null
        no_marker carol
    else
        expect_stdout <<'T'
{"result":"success","timestamp":T}
T
        expect_kelpfs_calls <<'T'
kelpfs_enter_user carol mkdir -p /home/carol/.zunstats
kelpfs_enter_user carol touch /home/carol/.zunstats/zunstats_notifications_off
T
        marker_of carol
    fi
done

case_ "a later /proc walk fails during a root set through a user's symlink"
# alice points her marker directory at a directory only root may write to.
mkdir -m 0755 /etc/root-only
for faults in "${LATER_WALKS[@]}"; do
    fresh
    ln -s /etc/root-only /home/alice/.zunstats
    # shellcheck disable=SC2086
    traced 0 $faults -- --json --id 1001 --notifyUser false
    expect_status 0
    # Run as alice, the entry program cannot touch the marker there.
    answered '{"result":"error: permission denied","timestamp":T}' ||
        grep -q '^{"result":"error: kelpfs command failed: touch: ' "$E2E_OUT" ||
        fail "unexpected answer: $(cat "$E2E_OUT")"
    grep -q '^kelpfs_enter ' "$CALLS" && fail "root ran the user's entry program: $(cat "$CALLS")"
    [ -z "$(ls -A /etc/root-only)" ] || fail "files made through alice's symlink: $(ls -A /etc/root-only)"
    rm -f /etc/root-only/*
done

case_ "a later /proc walk fails during a root query"
for faults in "${LATER_WALKS[@]}"; do
    fresh
    # shellcheck disable=SC2086
    traced 0 $faults -- --json --id 1001
    expect_status 0
    if ! answered '{"result":"error: permission denied","timestamp":T}'; then
        expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
        expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
T
    fi
done

finish
