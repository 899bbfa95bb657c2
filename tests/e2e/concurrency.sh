#!/usr/bin/env bash
# Dozens of runs at once, as a busy server makes them: root queries, root and
# user sets, user queries, on several accounts. Every answer must be right,
# the shared log must hold every line whole and none lost, and each account's
# marker must end as its runs left it.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

sim_account alice 1001 admin
sim_account bob 1002 res1
sim_account carol 1003 res2
sim_account dave 1004 admin
sim_account erin 1005 admin
sim_account frank 1006 res1
sim_account grace 1007 res2
sim_admin_settings "notify_customer = Yes" "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no"
sim_reseller_settings res2 "NOTIFY_CUSTOMERS_ON_FAULTS=1"
sim_reader_reply 1003 '{"notification_allowed":true}'
# bob has opted out before the runs begin; nobody changes his marker.
mkdir -p /home/bob/.zunstats
touch /home/bob/.zunstats/zunstats_notifications_off
chown -R bob:bob /home/bob/.zunstats
reset_logs
chmod 0666 /var/log/zun-stats3.log

WORK=$(mktemp -d)
EXPECTED_LOG=$WORK/expected-log
EXPECTED_CALLS=$WORK/expected-calls
: >"$EXPECTED_LOG"
: >"$EXPECTED_CALLS"

# The plan: numbered steps, each one run of the program. A worker runs its
# steps one after the other; all workers run at the same time.
STEPS=0
declare -a STEP_UID STEP_ARGS
declare -A WORKER_STEPS

# step WORKER UID ANSWER ARGS...: plans one run and its answer (times as T).
step() {
    local worker=$1 uid=$2 answer=$3
    shift 3
    STEPS=$((STEPS + 1))
    STEP_UID[STEPS]=$uid
    STEP_ARGS[STEPS]="$*"
    printf '%s\n' "$answer" >"$WORK/$STEPS.expected"
    WORKER_STEPS[$worker]+=" $STEPS"
}
log_lines() { printf 'TIME %s\n' "$@" >>"$EXPECTED_LOG"; }
kelpfs_calls() { printf '%s\n' "$@" >>"$EXPECTED_CALLS"; }

# What root learns of the accounts whose markers no run changes.
declare -A QUERY_ANSWER QUERY_CHECKED
QUERY_ANSWER[1001]='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_CHECKED[1001]=' INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true'
QUERY_ANSWER[1002]='{"result":"success","timestamp":T,"notifyUser":false,"notificationsAllowed":false}'
QUERY_CHECKED[1002]=' INFO checked notifications_allowed username="bob" reseller="res1" source="admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)" allowed=false'
QUERY_ANSWER[1003]='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_CHECKED[1003]=' INFO checked notifications_allowed username="carol" reseller="res2" source="reseller NOTIFY_CUSTOMERS_ON_FAULTS" allowed=true'

root_query() {
    local worker=$1 uid=$2
    step "$worker" 0 "${QUERY_ANSWER[$uid]}" --json --id "$uid"
    log_lines " INFO processing request uid=$uid caller_uid=0" \
        " INFO querying notification settings uid=$uid" "${QUERY_CHECKED[$uid]}"
}

root_query_unknown() {
    local worker=$1 uid=$2
    step "$worker" 0 "{\"result\":\"error: uid $uid not found\",\"timestamp\":T}" --json --id "$uid"
    log_lines " INFO processing request uid=$uid caller_uid=0" \
        " INFO querying notification settings uid=$uid" \
        "ERROR failed to query notification settings uid=$uid error=uid $uid not found"
}

# carol asks about herself: the settings reader answers.
carol_query() {
    step "$1" 1003 "${QUERY_ANSWER[1003]}" --json --id 1001
    log_lines " INFO processing request uid=1003 caller_uid=1003" \
        " INFO querying notification settings uid=1003" \
        " INFO checked notifications_allowed via configs_reader allowed=true"
}

# set_pref WORKER CALLER UID NAME NOTIFY HAD_MARKER: a set by root (CALLER 0)
# or by the account itself, with the marker present before it or not.
set_pref() {
    local worker=$1 caller=$2 uid=$3 name=$4 notify=$5 had_marker=$6
    local args=(--json --notifyUser "$notify") enter=kelpfs_enter
    if [ "$caller" -eq 0 ]; then
        args=(--json --id "$uid" --notifyUser "$notify")
        enter="kelpfs_enter_user $name"
    fi
    step "$worker" "$caller" '{"result":"success","timestamp":T}' "${args[@]}"
    log_lines " INFO processing request uid=$uid caller_uid=$caller" \
        " INFO setting notification preference uid=$uid notify=$notify"
    local directory=/home/$name/.zunstats
    if [ "$notify" = false ]; then
        log_lines " INFO creating opt-out marker uid=$uid username=\"$name\""
        kelpfs_calls "$enter mkdir -p $directory" "$enter touch $directory/zunstats_notifications_off"
    elif [ "$had_marker" = yes ]; then
        log_lines " INFO removing opt-out marker uid=$uid username=\"$name\""
        kelpfs_calls "$enter rm -f $directory/zunstats_notifications_off"
    fi
    log_lines " INFO notification preference updated uid=$uid notify=$notify"
}

# Queries, each a worker of its own.
for i in 1 2 3 4 5 6 7 8; do root_query "alice-$i" 1001; done
for i in 1 2 3 4 5 6; do root_query "bob-$i" 1002; done
for i in 1 2 3 4; do root_query "carol-root-$i" 1003; done
for i in 1 2 3 4 5 6 7 8; do carol_query "carol-$i"; done
for i in 1 2 3 4; do root_query_unknown "nobody-$i" 4242; done
# Opting out can be done many times at once, by root and by the user alike.
for i in 1 2 3 4 5 6 7 8; do set_pref "dave-$i" 0 1004 dave false -; done
for i in 1 2 3 4 5 6; do set_pref "grace-user-$i" 1007 1007 grace false -; done
for i in 1 2 3; do set_pref "grace-root-$i" 0 1007 grace false -; done
# Switching back and forth happens in order, one sequence per account.
had=no
for notify in false true false true false; do
    set_pref erin 1005 1005 erin "$notify" "$had"
    [ "$notify" = false ] && had=yes || had=no
done
had=no
for notify in true false true false true; do
    set_pref frank 0 1006 frank "$notify" "$had"
    [ "$notify" = false ] && had=yes || had=no
done

# Every worker waits at the gate, so that they start together.
GATE=$WORK/go
for worker in "${!WORKER_STEPS[@]}"; do
    (
        while [ ! -e "$GATE" ]; do sleep 0.01; done
        for i in ${WORKER_STEPS[$worker]}; do
            echo "$(date +%s%N) 1" >"$WORK/$i.times"
            # shellcheck disable=SC2086
            sim_as "${STEP_UID[i]}" morvane-pellwick ${STEP_ARGS[i]} >"$WORK/$i.out" 2>"$WORK/$i.err"
            echo $? >"$WORK/$i.status"
            echo "$(date +%s%N) -1" >>"$WORK/$i.times"
        done
    ) &
done
touch "$GATE"
wait

# A busy machine may have run them one after another, testing nothing of
# the above: the most runs that were going at one time.
at_once=$(cat "$WORK"/*.times | sort -n | awk '{ n += $2; if (n > most) most = n } END { print most + 0 }')
case_ "the runs ran at the same time"
[ "$at_once" -ge 4 ] || fail "fixture: at most $at_once runs were going at one time"

case_ "every run answers as if it ran alone"
for i in $(seq 1 "$STEPS"); do
    case_ "run $i (uid ${STEP_UID[i]}: ${STEP_ARGS[i]})"
    E2E_STATUS=$(cat "$WORK/$i.status")
    expect_status 0
    expect_text stdout "$WORK/$i.out" <"$WORK/$i.expected"
    expect_text stderr "$WORK/$i.err" </dev/null
done

case_ "every log line is whole and none is lost"
LOG=/var/log/zun-stats3.log
[ -z "$(tail -c 1 "$LOG")" ] || fail "the log does not end with a whole line"
while IFS= read -r line; do
    [[ "$line" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z\ (ERROR|\ INFO)\ [a-z] ]] ||
        fail "malformed log line: $line"
done <"$LOG"
# Lines of concurrent runs interleave; as a whole the log must hold exactly
# the planned lines.
if ! diff <(sort "$EXPECTED_LOG") <(sim_normalise <"$LOG" | sort) >"$WORK/log.diff"; then
    fail "the log lines differ from the planned ones (< planned, > logged)"
    sed 's/^/    /' "$WORK/log.diff" >&2
    echo "    lines per event, planned and logged:" >&2
    per_event() { sed -E 's/^TIME +[A-Z]+ +//; s/ [a-z_]+=.*//' | sort | uniq -c; }
    diff <(per_event <"$EXPECTED_LOG") <(sim_normalise <"$LOG" | per_event) | sed 's/^/    /' >&2
fi
[ "$(wc -l <"$LOG")" -eq "$(wc -l <"$EXPECTED_LOG")" ] ||
    fail "$(wc -l <"$LOG") log lines, planned $(wc -l <"$EXPECTED_LOG")"

case_ "every entry program call happened, once"
if ! diff <(sort "$EXPECTED_CALLS") <(sort /var/log/kelpfs-calls.log) >"$WORK/calls.diff"; then
    fail "the kelpfs calls differ from the planned ones (< planned, > made)"
    sed 's/^/    /' "$WORK/calls.diff" >&2
fi

case_ "the markers end as the runs left them"
for name in bob dave erin grace; do
    owner=$(stat -c %U "/home/$name/.zunstats/zunstats_notifications_off" 2>&1)
    [ "$owner" = "$name" ] || fail "$name should have a marker of their own: $owner"
done
for name in alice carol frank; do
    [ ! -e "/home/$name/.zunstats/zunstats_notifications_off" ] || fail "$name should have no marker"
done

rm -rf "$WORK"
finish
