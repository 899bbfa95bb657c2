#!/usr/bin/env bash
# Peak memory and wall time of whole runs whose outside programs misbehave:
# output without end, megabytes of error output, a program that hangs.
# Usage: hostile_children.sh PROGRAM
# Peak memory is GNU time's maximum resident set size: the largest of the
# program and the children it collected (those here are small).
set -u
. "$(dirname "$0")/../tests/e2e/simserver.sh"
SIM_BINARY=$1
SIM_FAKES=$(cd "$(dirname "$0")/../tests/fakes" && pwd)
if [ ! -x /usr/bin/time ]; then
    echo "skipped: needs GNU time at /usr/bin/time (apt-get install time)" >&2
    exit 0
fi
sim_enter "$@"
sim_setup
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
: >/var/log/zun-stats3.log
chmod 0666 /var/log/zun-stats3.log

HELPER=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
READER=/usr/share/zun-stats/zun_stats_configs_reader
data=$(mktemp -d)
chmod 0755 "$data"
head -c 12582912 /dev/zero | tr '\0' e >"$data/12MiB-text"
head -c 16777215 /dev/zero | tr '\0' '\377' >"$data/16MiB-invalid"
{
    printf '['
    yes 0 | head -n 8388606 | paste -sd, | tr -d '\n'
    printf ']'
} >"$data/16MiB-json"
# replies that are one long text, each just under the 16 MiB limit
text_reply() { # text_reply BYTE BEFORE AFTER: BEFORE, BYTE repeated, AFTER
    local fill=$((16777215 - ${#2} - ${#3}))
    {
        printf '%s' "$2"
        head -c "$fill" /dev/zero | tr '\0' "$1"
        printf '%s' "$3"
    }
}
text_reply n '{"' '":true}' >"$data/16MiB-name"
text_reply '\377' '"' '' >"$data/16MiB-open-invalid-string"
text_reply r '{"users":[{"reseller":"' '"}]}' >"$data/16MiB-reseller"
text_reply '\377' '{"users":[{"reseller":"' '"}]}' >"$data/16MiB-invalid-reseller"
text_reply '\377' '["' '"]' >"$data/16MiB-invalid-admin"
text_reply a '["' '"]' >"$data/16MiB-admin"
# the shapes that once cost far more than their size
{
    printf '['
    yes '"",' | head -n 5592403 | tr -d '\n'
    printf '""]'
} >"$data/16MiB-empty-names"
{
    seq -f 'K%.0f=' 1 2000000 | head -c 16777190
    printf '\nNOTIFY_CUSTOMER=yes\n'
} >"$data/16MiB-keys"
{
    head -c 16777195 /dev/zero | tr '\0' '\n'
    echo NOTIFY_CUSTOMER=yes
} >"$data/16MiB-line-feeds"
head -c 16777215 /dev/zero | tr '\0' '\001' >"$data/16MiB-control"

# The helper and the settings reader are wrapped (sim_wrap PROGRAM SNIPPET)
# in a script that runs SNIPPET, which sees the arguments, and is otherwise
# the ordinary fake.

measure() { # measure LABEL UID ARGS...: one run's peak memory and wall time
    local label=$1 uid=$2 report
    shift 2
    report=$(mktemp)
    chmod 0666 "$report"
    sim_as "$uid" /usr/bin/time -f '%M %e' -o "$report" morvane-pellwick "$@" >/dev/null 2>&1
    read -r kib seconds <"$report"
    awk -v label="$label" -v kib="$kib" -v s="$seconds" \
        'BEGIN { printf "%-68s %6.1f MiB %7.2f s\n", label, kib / 1024, s }'
    rm -f "$report"
}

echo "peak memory and wall time of one run:"
sim_wrap "$HELPER" ''
sim_wrap "$READER" ''
measure "root query, well-behaved programs" 0 --json --id 1001
sim_wrap "$HELPER" '[ "$1" = panel-feature ] && exec yes'
measure "helper floods stdout at the feature check (killed at 16 MiB)" 0 --version
sim_wrap "$HELPER" '[ "$1" = panel-feature ] && exec yes >&2'
measure "helper floods stderr at the feature check (killed at 16 MiB)" 0 --version
sim_wrap "$HELPER" '[ "$1" = user-info-sys ] && { yes >&2 & exec yes; }'
measure "helper floods both outputs at a panel query" 0 --json --id 1001
sim_wrap "$HELPER" ''
sim_wrap "$READER" "cat $data/12MiB-text >&2; exit 1"
measure "settings reader fails with 12 MiB of stderr (answer cut to 64 KiB)" 1001 --json
sim_wrap "$READER" "cat $data/16MiB-invalid; cat $data/16MiB-invalid >&2; exit 1"
measure "settings reader fails, 16 MiB of invalid bytes on each output" 1001 --json
echo "the heaviest replies the limit still lets through:"
sim_wrap "$READER" ''
sim_wrap "$HELPER" "[ \"\$1\" = user-info-sys ] && { cat $data/16MiB-invalid; exit 0; }"
measure "helper answers 16 MiB of invalid bytes" 0 --json --id 1001
sim_wrap "$HELPER" "[ \"\$1\" = user-info-sys ] && { cat $data/16MiB-reseller; exit 0; }"
measure "helper names a reseller of 16 MiB" 0 --json --id 1001
sim_wrap "$HELPER" "[ \"\$1\" = user-info-sys ] && { cat $data/16MiB-invalid-reseller; exit 0; }"
measure "helper names a reseller of 16 MiB of invalid bytes (decoded: 48 MiB)" 0 --json --id 1001
sim_wrap "$HELPER" "[ \"\$1\" = admins ] && { cat $data/16MiB-invalid-admin; exit 0; }"
measure "helper names an admin of 16 MiB of invalid bytes (decoded: 48 MiB)" 0 --json --id 1001
sim_wrap "$HELPER" "case \$1 in
user-info-sys) cat $data/16MiB-reseller; exit 0 ;;
admins) cat $data/16MiB-admin; cat $data/16MiB-invalid >&2; exit 0 ;;
esac"
measure "reseller of 16 MiB, admin of 16 MiB and 16 MiB on stderr" 0 --json --id 1001
sim_wrap "$HELPER" ''
sim_wrap "$READER" "cat $data/16MiB-json; exit 0"
measure "settings reader answers a 16 MiB JSON array of 8 Mi numbers" 1001 --json
sim_wrap "$READER" "cat $data/16MiB-json; cat $data/16MiB-invalid >&2; exit 0"
measure "the same, with 16 MiB of invalid bytes on stderr" 1001 --json
sim_wrap "$READER" "cat $data/16MiB-name; exit 0"
measure "settings reader answers an object whose member name is 16 MiB" 1001 --json
sim_wrap "$READER" "cat $data/16MiB-open-invalid-string; exit 0"
measure "settings reader answers an unended string of 16 MiB of invalid bytes" 1001 --json
echo "the shapes that once cost far more than their size:"
sim_wrap "$READER" ''
sim_wrap "$HELPER" "[ \"\$1\" = admins ] && { cat $data/16MiB-empty-names; exit 0; }"
measure "helper answers an admins list of 16 MiB of empty names" 0 --json --id 1001
sim_wrap "$HELPER" ''
settings=/etc/sysconfig/zunstats.config
cp "$settings/Pellwick.cfg" "$data/Pellwick.cfg"
cp "$data/16MiB-keys" "$settings/Pellwick.cfg"
measure "administrator's settings file of 16 MiB of distinct keys" 0 --json --id 1001
cp "$data/16MiB-line-feeds" "$settings/Pellwick.cfg"
measure "administrator's settings file of 16 MiB of line feeds" 0 --json --id 1001
cp "$data/Pellwick.cfg" "$settings/Pellwick.cfg"
sim_wrap "$HELPER" "case \$1 in
user-info-sys) cat $data/16MiB-invalid-reseller; exit 0 ;;
admins) cat $data/16MiB-invalid-admin; exit 0 ;;
esac"
measure "reseller and an admin of 16 MiB of invalid bytes each" 0 --json --id 1001
sim_wrap "$HELPER" ''
sim_wrap "$READER" "cat $data/16MiB-control; cat $data/16MiB-control >&2; exit 1"
: >/var/log/zun-stats3.log
answer=$(mktemp)
chmod 0666 "$answer"
sim_as 1001 morvane-pellwick --json >"$answer" 2>/dev/null
measure "settings reader fails, 16 MiB of control bytes on each output" 1001 --json
awk -v a="$(wc -c <"$answer")" '{ if (length($0) + 1 > n) n = length($0) + 1 }
    END { printf "  its answer: %d bytes; its longest log line: %d bytes\n", a, n }' /var/log/zun-stats3.log
rm -f "$answer"
sim_wrap "$READER" ''
echo "a hang (30 s limit):"
sim_wrap "$READER" ''
sim_wrap "$HELPER" '[ "$1" = panel-feature ] && exec sleep 300'
measure "helper hangs at the feature check" 0 --version
rm -rf "$data"
