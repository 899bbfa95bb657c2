#!/usr/bin/env bash
# Answers that surprise an administrator who has only the help screen, each as
# the manual page explains it: which --notifyUser values turn notifications
# off, what a root query answers when the panel cannot tell a reseller or the
# administrator's settings are missing, the refusal inside a user namespace,
# who gets log lines once the first run has fixed the log's mode, the log
# filters that change anything, a change made though its answer cannot be
# written, and the feature notice whatever the command line.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

LOG=/var/log/zun-stats3.log
HELPER=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
PANEL=/etc/zunstats-fake/panel
NOTICE='Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info'
QUERY_START='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001'

sim_account alice 1001 admin
sim_account bob 1002 res1
sim_account hung 1009 admin
echo '["admin","root"]' >"$PANEL/admins"
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=yes

# The panel's helper becomes a wrapper: for a sub-command and its argument it
# does what $PANEL/behaviour.<sub-command>[.<argument>] says (a shell snippet),
# and otherwise answers as the ordinary fake.
sim_wrap "$HELPER" <<'W'
for behaviour in "/etc/zunstats-fake/panel/behaviour.$1.$2" "/etc/zunstats-fake/panel/behaviour.$1"; do
    [ -f "$behaviour" ] && . "$behaviour"
done
W
cp "$HELPER" "$HELPER.wrapper"

# reseller_fallback CASE USER_INFO_SYS ADMINS SOURCE ALLOWED: a root query of
# bob (reseller res1) when the helper's user-info-sys does USER_INFO_SYS and
# its admins does ADMINS (snippets; "-" for the ordinary answer).
reseller_fallback() {
    local name=$1 user_info=$2 admins=$3 source=$4 allowed=$5
    rm -f "$PANEL"/behaviour.user-info-sys.1002 "$PANEL"/behaviour.admins
    [ "$user_info" = - ] || printf '%s\n' "$user_info" >"$PANEL/behaviour.user-info-sys.1002"
    [ "$admins" = - ] || printf '%s\n' "$admins" >"$PANEL/behaviour.admins"
    reset_logs
    run 0 --json --id 1002
    case_ "panel fallback: $name"
    expect_status 0
    expect_stdout <<T
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":$allowed}
T
    expect_log <<T
TIME  INFO processing request uid=1002 caller_uid=0
TIME  INFO querying notification settings uid=1002
TIME  INFO checked notifications_allowed username="bob" reseller="root" source="$source" allowed=$allowed
T
}

# The administrator's own customers are allowed, resellers' are not: a
# reseller that cannot be told counts as the administrator's customer when
# the administrators include root.
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=no
case_ "panel fallbacks"
while IFS='|' read -r name user_info admins source allowed; do
    reseller_fallback "$name" "$user_info" "$admins" "$source" "$allowed"
done <<'CASES'
the reseller query fails|echo '{"users":[{"id":1002,"reseller":"res1"}]}'; exit 1|-|admin NOTIFY_CUSTOMER|true
the reseller query is killed|kill -9 $$|-|admin NOTIFY_CUSTOMER|true
the reseller query answers nonsense|echo oops; exit 0|-|admin NOTIFY_CUSTOMER|true
the reseller query answers no user|echo '{"users":[]}'; exit 0|-|admin NOTIFY_CUSTOMER|true
the reseller query answers an empty reseller|echo '{"users":[{"reseller":""}]}'; exit 0|-|admin NOTIFY_CUSTOMER|true
both queries fail|exit 1|exit 1|admin NOTIFY_CUSTOMER|true
both answer nonsense|echo null; exit 0|echo '{}'; exit 0|admin NOTIFY_CUSTOMER|true
root is no administrator: it is read as a reseller without settings|exit 1|echo '["admin"]'; exit 0|admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)|false
CASES
rm -f "$PANEL"/behaviour.user-info-sys.1002 "$PANEL"/behaviour.admins
# With root read as a reseller, a settings file of its own decides.
sim_reseller_settings root NOTIFY_CUSTOMERS_ON_FAULTS=yes
reseller_fallback "root is no administrator, with a reseller's settings file" \
    'exit 1' "echo '[\"admin\"]'; exit 0" 'reseller NOTIFY_CUSTOMERS_ON_FAULTS' true
rm -f "$PANEL"/behaviour.user-info-sys.1002 "$PANEL"/behaviour.admins \
    /etc/sysconfig/zunstats.config/resellers.d/root_Pellwick.cfg

case_ "the feature notice, whatever the command line, wherever the helper cannot say true"
while IFS='|' read -r name prepare; do
    for args in --help --version "--json --id 1001" --bogus; do
        rm -f "$LOG" "$PANEL"/behaviour.panel-feature*
        eval "$prepare"
        # shellcheck disable=SC2086
        run 0 $args
        case_ "feature notice: $name, $args"
        expect_status 0
        expect_stdout <<<"$NOTICE"
        expect_stderr </dev/null
        [ ! -e "$LOG" ] || fail "the log was created"
        install -m 0755 "$HELPER.wrapper" "$HELPER"
    done
done <<'CASES'
no helper|rm "$HELPER"
a helper that may not be run|chmod 0644 "$HELPER"
a helper that answers True|echo 'echo True; exit 0' >"$PANEL/behaviour.panel-feature"
a helper that answers true but fails|echo 'echo true; exit 1' >"$PANEL/behaviour.panel-feature"
CASES
rm -f "$PANEL"/behaviour.panel-feature*

# A root query of hung's account whose reseller query hangs until the time
# limit kills the helper. It runs meanwhile, in a mount namespace of its own
# whose /var/log is a directory of this one, so that its log lines are kept
# apart from those of the other cases.
# The settings are read before the panel is asked, so the cases below may
# change them once the helper hangs; they leave the helper alone.
echo "$E2E_RECORD_SELF >$PANEL/hung.pid; exec sleep 300" >"$PANEL/behaviour.user-info-sys.1009"
mkdir /var/log/hung
hung_out=$(mktemp)
unshare --mount --propagation private -- \
    sh -c 'mount --bind /var/log/hung /var/log && exec morvane-pellwick --json --id 1009' \
    >"$hung_out" 2>&1 &
hung_run=$!
for ((i = 0; i < 500; i++)); do
    [ -s "$PANEL/hung.pid" ] && break
    sleep 0.02
done
[ -s "$PANEL/hung.pid" ] || fail "the hanging helper never started"

case_ "--notifyUser: only true, in any letter case, means on; yes, 1, on and enable turn notifications off"
for value in yes 1 on enable YES ''; do
    for caller in 0 1001; do
        reset_logs
        chmod 0666 "$LOG"
        run 0 --json --id 1001 --notifyUser TRUE
        run "$caller" --json --id 1001 --notifyUser "$value"
        expect_status 0
        expect_stdout <<'T'
{"result":"success","timestamp":T}
T
        [ -f /home/alice/.zunstats/zunstats_notifications_off ] ||
            fail "'$value' from uid $caller: no opt-out marker"
        grep -q "setting notification preference uid=1001 notify=false\$" "$LOG" ||
            fail "'$value' from uid $caller: the log does not say notify=false"
        run 0 --json --id 1001
        expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":false,"notificationsAllowed":true}
T
    done
done
for value in true True TRUE; do
    run 0 --json --id 1001 --notifyUser false
    run 1001 --json --notifyUser "$value"
    [ ! -e /home/alice/.zunstats/zunstats_notifications_off ] || fail "'$value' left the marker"
done

case_ "the administrator's settings missing or unreadable: every setting false"
ADMIN_FILE=/etc/sysconfig/zunstats.config/Pellwick.cfg
while IFS='|' read -r name prepare allowed; do
    rm -rf "$ADMIN_FILE"
    sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=yes
    eval "$prepare"
    reset_logs
    run 0 --json --id 1001
    run 0 --json --id 1002
    case_ "administrator's settings: $name"
    expect_log <<T
$QUERY_START
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=$allowed
TIME  INFO processing request uid=1002 caller_uid=0
TIME  INFO querying notification settings uid=1002
TIME  INFO checked notifications_allowed username="bob" reseller="res1" source="admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)" allowed=$allowed
T
    expect_stdout <<T
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":$allowed}
T
done <<'CASES'
readable, both settings yes|:|true
missing|rm "$ADMIN_FILE"|false
a directory in its place|rm "$ADMIN_FILE"; mkdir "$ADMIN_FILE"|false
one byte that is not UTF-8|printf '\377\n' >>"$ADMIN_FILE"|false
only comments|sim_admin_settings '# NOTIFY_CUSTOMER=yes' '; NOTIFY_INCLUDE_RESELLER_CUSTOMER=yes'|false
CASES
rm -rf "$ADMIN_FILE"
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=yes

case_ "a reseller's file of comments only counts as no settings"
sim_reseller_settings res1 '# NOTIFY_CUSTOMERS_ON_FAULTS=no' ''
reset_logs
run 0 --json --id 1002
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
grep -q 'source="admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)" allowed=true$' "$LOG" ||
    fail "the administrator's setting did not decide: $(tail -n1 "$LOG")"
rm /etc/sysconfig/zunstats.config/resellers.d/res1_Pellwick.cfg

case_ "outside the initial user namespace: permission denied for every request, nothing logged"
# A uid map other than the identity, and a /proc that is not the proc file
# system, as a container may show.
in_user_namespace() { unshare --user --map-root-user -- "$@"; }
without_procfs() { unshare --mount --propagation private -- sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"; }
# A sanitized build cannot run without /proc: its runtime reads its options
# from /proc/self/environ and stops the world for the leak check through
# /proc, so no setting can keep it quiet there.
sanitized=false
grep -qa __asan_init "$(command -v morvane-pellwick)" && sanitized=true
refusal=$(sim_user_namespace_refusal)
while IFS='|' read -r where uid args; do
    if [ "$where" = without_procfs ] && $sanitized; then
        echo "skipped under the sanitizers: permission denied, $where, $args" >&2
        continue
    fi
    if [ "$where" = in_user_namespace ] && [ -n "$refusal" ]; then
        echo "skipped here: permission denied, $where, $args: $refusal" >&2
        continue
    fi
    reset_logs
    chmod 0666 "$LOG"
    # shellcheck disable=SC2086
    sim_as "$uid" "$where" morvane-pellwick $args >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
    case_ "permission denied: $where, uid $uid, $args"
    expect_status 0
    if [ "$where" = without_procfs ] && [ -n "${PELLWICK_E2E_OLD_KERNEL:-}" ]; then
        # Before Linux 5.9 only /proc tells which descriptors to close for a
        # child: the feature check's helper cannot start, so it says no.
        expect_stdout <<'T'
Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info
T
    else
        expect_stdout <<'T'
{"result":"error: permission denied","timestamp":T}
T
    fi
    expect_stderr </dev/null
    expect_log </dev/null
    expect_kelpfs_calls </dev/null
done <<'CASES'
in_user_namespace|0|--json --id 1001
in_user_namespace|0|--json --id 1001 --notifyUser false
without_procfs|0|--json --id 1001
without_procfs|0|--json --id 1001 --notifyUser false
CASES
# The same for a hosting user, where the kernel lets one make a namespace.
if ! said=$(setpriv --reuid=1001 --regid=1001 --clear-groups -- unshare --user --map-root-user true 2>&1); then
    echo "skipped here: permission denied, a user in a namespace: this machine does not let a hosting user make a user namespace (${said:-unshare --user failed})" >&2
else
    for args in "--json" "--json --notifyUser false"; do
        reset_logs
        chmod 0666 "$LOG"
        # shellcheck disable=SC2086
        sim_as 1001 unshare --user --map-root-user -- morvane-pellwick $args >"$E2E_OUT" 2>"$E2E_ERR"
        E2E_STATUS=$?
        case_ "permission denied: a user in a namespace, $args"
        expect_status 0
        expect_stdout <<'T'
{"result":"error: permission denied","timestamp":T}
T
        expect_log </dev/null
        expect_kelpfs_calls </dev/null
    done
fi
[ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" = "0 0 4294967295" ] ||
    fail "the initial namespace's uid map is not the identity: $(cat /proc/self/uid_map)"
[ -n "$refusal" ] ||
    [ "$(in_user_namespace cat /proc/self/uid_map | awk '{ print $1, $2, $3 }')" != "0 0 4294967295" ] ||
    fail "a new user namespace shows the identity map"

case_ "the first run fixes the log's mode: a hosting user's runs log only where they may write"
# first-run-uid umask mode user-logs
while IFS='|' read -r creator mask mode user_logs; do
    rm -f "$LOG"
    (umask "$mask" && run "$creator" --json --id 1001)
    case_ "log created by uid $creator under umask $mask"
    if [ "$mode" = none ]; then
        [ ! -e "$LOG" ] || fail "a log was created, mode $(stat -c %a "$LOG")"
    else
        [ "$(stat -c '%a %U' "$LOG" 2>&1)" = "$mode root" ] ||
            fail "log $(stat -c '%a %U' "$LOG" 2>&1), expected mode $mode, owned by root"
    fi
    before=$(cat "$LOG" 2>/dev/null)
    run 1001 --json
    expect_status 0
    expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":false}
T
    after=$(cat "$LOG" 2>/dev/null)
    if [ "$user_logs" = yes ]; then
        [ "$after" != "$before" ] || fail "the user's run logged nothing"
    else
        [ "$after" = "$before" ] || fail "the user's run logged"
    fi
done <<'CASES'
0|022|644|no
0|002|664|no
0|000|666|yes
1001|000|none|no
CASES
# An administrator who wants the users' lines makes the log writable for
# them; a later run leaves the mode as it is.
rm -f "$LOG"
(umask 022 && run 0 --json --id 1001)
chmod 0666 "$LOG"
run 1001 --json
grep -q 'processing request uid=1001 caller_uid=1001$' "$LOG" || fail "after chmod 0666 the user's run logged nothing"
(umask 077 && run 0 --json --id 1001)
[ "$(stat -c %a "$LOG")" = 666 ] || fail "a later run changed the log's mode to $(stat -c %a "$LOG")"

case_ "the log filter: only error and off change what is logged"
# A query that fails writes both of the program's levels.
reset_logs
run 0 --json --id 4242
all_levels=$(sim_normalise <"$LOG")
failures_only=$(grep ' ERROR ' <<<"$all_levels")
if [ -z "$failures_only" ] || [ "$failures_only" = "$all_levels" ]; then
    fail "fixture: the failing query should log info and error lines: $all_levels"
fi
while IFS='|' read -r filter expected; do
    reset_logs
    MORVANE_PELLWICK_LOG=$filter run 0 --json --id 4242
    case_ "log filter '$filter'"
    case $expected in
    all) expect_log <<<"$all_levels" ;;
    errors) expect_log <<<"$failures_only" ;;
    nothing) expect_log </dev/null ;;
    esac
done <<'CASES'
trace|all
debug|all
info|all
morvane_pellwick=debug|all
warn|errors
error|errors
morvane_pellwick=warn|errors
off|nothing
|nothing
CASES

case_ "an answer that cannot be written: status 101, the change made all the same"
reset_logs
rm -f /home/alice/.zunstats/zunstats_notifications_off
sim_as 0 morvane-pellwick --json --id 1001 --notifyUser false >/dev/full 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 101
expect_stderr <<'T'
morvane-pellwick: failed printing to stdout: No space left on device (os error 28)
T
[ -f /home/alice/.zunstats/zunstats_notifications_off ] || fail "the marker was not made"

case_ "a reseller query that hangs is killed at the time limit: the user counts as the administrator's"
i=0
while kill -0 "$hung_run" 2>/dev/null && ((i++ < 600)); do sleep 0.2; done
if kill -0 "$hung_run" 2>/dev/null; then
    fail "the run was still going after 2 minutes"
    kill -KILL "$hung_run"
fi
wait "$hung_run"
E2E_STATUS=$?
expect_status 0
expect_text stdout "$hung_out" <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_text log /var/log/hung/zun-stats3.log <<'T'
TIME  INFO processing request uid=1009 caller_uid=0
TIME  INFO querying notification settings uid=1009
TIME  INFO checked notifications_allowed username="hung" reseller="root" source="admin NOTIFY_CUSTOMER" allowed=true
T
e2e_gone "$PANEL/hung.pid" || fail "the hanging helper is still there"
rm -f "$hung_out"

finish
