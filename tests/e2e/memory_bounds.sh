#!/usr/bin/env bash
# The hostile shapes of each reply and settings file, each at the most the
# output limit (16 MiB) lets through (a settings file, read a chunk at a
# time, also far beyond the address space): every run answers, and answers as a
# small input of the same meaning would, under an address-space limit of
# 256 MiB. Flooded with control bytes, no answer and no log line passes
# 256 KiB. Below what any run needs, memory runs out one way: status 102 and
# one line on standard error. (Peak memory itself is measured by make bench.)
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

LOG=/var/log/zun-stats3.log
PANEL=/etc/zunstats-fake/panel
HELPER=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
READER=/usr/share/zun-stats/zun_stats_configs_reader
SETTINGS=/etc/sysconfig/zunstats.config
ALLOWED='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
REFUSED='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":false}'
# The sanitizers' runtime reserves terabytes of address space: there the
# runs go without the limit, and memory cannot run out the way checked here.
if grep -qa __asan_init "$(command -v morvane-pellwick)"; then
    LIMIT=unlimited
else
    LIMIT=262144
fi

sim_account alice 1001 admin
sim_account bob 1002 res1
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=no
: >"$LOG"
chmod 0666 "$LOG"

# The helper answers `user-info-sys` with $PANEL/user-info-reply when there is
# one; the settings reader, for any user, does what $READER.hostile says.
REPLYING_HELPER="[ \"\$1\" = user-info-sys ] && [ -f $PANEL/user-info-reply ] && exec cat $PANEL/user-info-reply"
sim_wrap "$HELPER" "$REPLYING_HELPER"
sim_wrap "$READER" "[ -f $READER.hostile ] && . $READER.hostile"

BIG=16777215 # one byte under the output limit
WORK=$(mktemp -d)
chmod 0755 "$WORK"
# fill BYTE COUNT: COUNT copies of BYTE (octal escapes as tr takes them).
fill() { head -c "$2" /dev/zero | tr '\0' "$1"; }
head_and_fill() { # head_and_fill BEFORE BYTE AFTER: BEFORE, BYTE to BIG in all, AFTER
    printf '%s' "$1"
    fill "$2" $((BIG - ${#1} - ${#3}))
    printf '%s' "$3"
}
# A list of empty names filling the limit, then TAIL.
empty_names() {
    local tail=$1
    printf '['
    yes '"",' | head -n $(((BIG - 1 - ${#tail}) / 3)) | tr -d '\n'
    printf '%s' "$tail"
}
# Settings of distinct keys filling the limit, then LAST.
distinct_keys() {
    seq -f 'K%.0f=' 1 2000000 | head -c $((BIG - ${#1} - 2))
    printf '\n%s\n' "$1"
}

# root_query ANSWER: root asks about alice (0: admin's customer) or bob.
limited() { # limited UID ARGS...: the program under the address-space limit
    local uid=$1
    shift
    sim_as "$uid" bash -c "ulimit -v $LIMIT && exec morvane-pellwick \"\$@\"" limited "$@" \
        >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
}
expect_answer() { # expect_answer UID ARGS... -- ANSWER
    local args=()
    while [ "$1" != -- ]; do
        args+=("$1")
        shift
    done
    limited "${args[@]}"
    expect_status 0
    expect_stdout <<<"$2"
    [ ! -s "$E2E_ERR" ] || fail "stderr: $(head -c 300 "$E2E_ERR")"
}

case_ "an administrators' list of 16 MiB of empty names, with or without the reseller"
empty_names '"admin"]' >"$PANEL/admins"
expect_answer 0 --json --id 1001 -- "$ALLOWED"
empty_names '""]' >"$PANEL/admins"
expect_answer 0 --json --id 1001 -- "$REFUSED"
echo '["admin"]' >"$PANEL/admins"

case_ "an administrator's settings file of 16 MiB of distinct keys"
distinct_keys NOTIFY_CUSTOMER=yes >"$SETTINGS/Pellwick.cfg"
expect_answer 0 --json --id 1001 -- "$ALLOWED"
distinct_keys NOTIFY_CUSTOMER=no >"$SETTINGS/Pellwick.cfg"
expect_answer 0 --json --id 1001 -- "$REFUSED"

case_ "a reseller's settings file of 16 MiB of distinct keys"
distinct_keys NOTIFY_CUSTOMERS_ON_FAULTS=1 >"$SETTINGS/resellers.d/res1_Pellwick.cfg"
expect_answer 0 --json --id 1002 -- "$ALLOWED"
rm "$SETTINGS/resellers.d/res1_Pellwick.cfg"

case_ "a settings file of 16 MiB of line feeds, and one of a single 16 MiB value"
{
    fill '\n' $((BIG - 20))
    echo NOTIFY_CUSTOMER=yes
} >"$SETTINGS/Pellwick.cfg"
expect_answer 0 --json --id 1001 -- "$ALLOWED"
head_and_fill 'NOTIFY_CUSTOMER=y' e '' >"$SETTINGS/Pellwick.cfg"
expect_answer 0 --json --id 1001 -- "$REFUSED"
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=no

case_ "a settings file larger than the address space: 300 MiB of spaces before its last setting"
# Only the last line allows: a file not read to its end refuses.
{
    echo NOTIFY_CUSTOMER=no
    fill ' ' $((300 << 20))
    echo ' notify_customer = yes '
} \
    >"$SETTINGS/Pellwick.cfg"
expect_answer 0 --json --id 1001 -- "$ALLOWED"
sim_admin_settings NOTIFY_CUSTOMER=no NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=no
expect_answer 0 --json --id 1001 -- "$ALLOWED"
sim_admin_settings NOTIFY_CUSTOMER=yes NOTIFY_INCLUDE_RESELLER_CUSTOMER=no

case_ "a reseller of 16 MiB of invalid bytes, also named among the administrators"
head_and_fill '{"users":[{"reseller":"' '\377' '"}]}' >"$PANEL/user-info-reply"
expect_answer 0 --json --id 1001 -- "$REFUSED"
# The same name: as many invalid bytes.
{
    printf '["'
    fill '\377' $((BIG - 27))
    printf '"]'
} >"$PANEL/admins"
expect_answer 0 --json --id 1001 -- "$ALLOWED"
echo '["admin"]' >"$PANEL/admins"
rm "$PANEL/user-info-reply"

case_ "a helper flooding both outputs at a panel query"
cat >"$PANEL/user-info-reply" </dev/null
sim_wrap "$HELPER" '[ "$1" = user-info-sys ] && { yes >&2 & exec yes; }'
# Killed at the limit, the helper gives "root", which is no administrator.
expect_answer 0 --json --id 1001 -- "$REFUSED"
rm "$PANEL/user-info-reply"
sim_wrap "$HELPER" "$REPLYING_HELPER"

case_ "a settings reader that fails flooding both outputs with control bytes"
fill '\001' "$BIG" >"$WORK/control"
chmod 0644 "$WORK/control"
echo "cat $WORK/control; cat $WORK/control >&2; exit 1" >"$READER.hostile"
: >"$LOG"
limited 1001 --json
expect_status 0
# Each output is quoted as 10922 characters (six bytes each as written),
# then the note of the bytes left out.
excerpt="$(printf '\\u0001%.0s' $(seq 10922)) [... 16766293 more bytes left out]"
expected="{\"result\":\"error: Unable to get \\\"notifications_enabled\\\" parameter, reason: $excerpt \\n $excerpt\",\"timestamp\":T}"
[ "$(sim_normalise <"$E2E_OUT")" = "$expected" ] ||
    fail "answer of $(wc -c <"$E2E_OUT") bytes: $(head -c 200 "$E2E_OUT")"
answer=$(wc -c <"$E2E_OUT")
longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n + 1 }' "$LOG")
[ "$answer" -lt 262144 ] || fail "the answer takes $answer bytes"
[ "$longest" -lt 262144 ] || fail "a log line takes $longest bytes"
for event in "configs_reader failed" "failed to query notification settings"; do
    [ "$(grep -c "ERROR $event " "$LOG")" = 1 ] || fail "no single \"$event\" in the log"
done
echo "largest answer $answer bytes, largest log line $longest bytes" >&2
rm "$READER.hostile"

case_ "memory that runs out ends the run with one line and status 102, and the helper with it"
if [ "$LIMIT" = unlimited ]; then
    echo "skipped under the sanitizers: address-space limits do not apply" >&2
else
    # The helper, with a child and a grandchild in a session of their own,
    # is still writing its reply when memory runs out, and would never end
    # on its own.
    head_and_fill '{"users":[{"reseller":"' a '"}]}' >"$PANEL/user-info-reply"
    sim_wrap "$HELPER" <<W
if [ "\$1" = user-info-sys ]; then
    echo \$\$ >$WORK/helper.pids
    sleep 300 & echo \$! >>$WORK/helper.pids
    setsid sh -c 'sleep 300 & echo \$! >>"\$1"; exec sleep 300' sh $WORK/helper.pids & echo \$! >>$WORK/helper.pids
    while [ "\$(wc -l <$WORK/helper.pids)" -lt 4 ]; do sleep 0.01; done
    cat $PANEL/user-info-reply
    exec sleep 300
fi
W
    SECONDS=0
    sim_as 0 bash -c 'ulimit -v 12288 && exec morvane-pellwick --json --id 1001' \
        >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
    # The helper's time limit (30 s) must not be what ended it.
    [ "$SECONDS" -lt 25 ] || fail "set-up: the run took $SECONDS s, as long as the helper's time limit"
    expect_status 102
    expect_stdout </dev/null
    expect_stderr <<<"morvane-pellwick: out of memory"
    [ "$(wc -l <"$WORK/helper.pids")" = 4 ] || fail "set-up: the helper did not start its descendants"
    while read -r pid; do
        if kill -0 "$pid" 2>/dev/null; then
            fail "process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline")) outlived the run"
            kill -KILL "$pid"
        fi
    done <"$WORK/helper.pids"
    rm "$PANEL/user-info-reply"
fi

rm -rf "$WORK"
finish
