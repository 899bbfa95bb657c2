#!/usr/bin/env bash
# The manual page and the program cannot drift apart: the page documents each
# option of the help screen under OPTIONS, in the same order and with the same
# value names, and names no other option anywhere; every exit status the
# program can be brought to end with is described under EXIT STATUS, and
# every number listed there is one the program ends with; the example query's
# answer and log lines are those the program gives; the page carries the
# program's version. The program runs on the simulated server, since without
# the control panel's feature check it prints only a notice.
# Usage: manpage_matches_program.sh PROGRAM FAKES_DIR MANPAGE
. "$(dirname "$0")/common.sh"
need mandoc
. "$(dirname "$0")/../e2e/lib.sh"
e2e_start "$@"
page=$3
sim_account alice 1001 admin

rendered=$(mandoc -T ascii -O width=300 "$page" | sed 's/.\x08//g')
# section NAME: the rendered body of one section.
section() { awk -v name="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == name); next } inside' <<<"$rendered"; }
# The tags of a section's tagged paragraphs: text at the first indent, up to
# the gap before the paragraph's body.
tags() { sed -nE 's/^ {7}([^ ].*)$/\1/p' | sed -E 's/  .*//'; }

case_ "every option of the help screen is documented, in order"
run 0 --help
expect_status 0
help_options=$(sed '1,/^Options:$/d' "$E2E_OUT" | sed -E 's/^ +//; s/  .*//; s/[<>]//g')
[ -n "$help_options" ] || fail "no options found in the help screen"
expect_equal "OPTIONS tags against the help screen" "$help_options" \
    "$(section OPTIONS | tags | grep -- '^-')"

case_ "nothing else in the page claims to be an option"
known=$(grep -oE -- '--?[A-Za-z][A-Za-z0-9]*' <<<"$help_options" | sort -u)
claimed=$(grep -oE -- "(^|[[:space:]([|\"'])--?[A-Za-z][A-Za-z0-9]*" <<<"$rendered" |
    sed -E 's/^[^-]*//' | sort -u)
unknown=$(comm -13 <(printf '%s\n' "$known") <(printf '%s\n' "$claimed"))
[ -z "$unknown" ] || fail "the page names options the program does not have: $(xargs <<<"$unknown")"

case_ "every exit status is documented, and every documented number happens"
status_tags=$(section "EXIT STATUS" | tags)
observed=()
observe() { observed+=("$E2E_STATUS"); }
run 0 --json --id 1001
observe
run 0 --no-such-option
observe
run 0 --id 1001
observe
sim_as 0 morvane-pellwick --json --id 1001 >/dev/full 2>/dev/null
E2E_STATUS=$?
observe
fifo=$(mktemp -u)
mkfifo "$fifo"
# shellcheck disable=SC2094  # both ends of one FIFO
exec 3<>"$fifo" 4>"$fifo"
exec 3<&-
sim_as 0 morvane-pellwick --json --id 1001 >&4 2>/dev/null
E2E_STATUS=$?
exec 4>&-
rm -f "$fifo"
observe
# Memory that runs out: an address-space limit far below a 16 MiB reply.
# The sanitizers' runtime cannot start under such a limit; there the status
# is taken as documented without being provoked.
if grep -qa __asan_init "$(command -v morvane-pellwick)"; then
    E2E_STATUS=102
else
    helper=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
    sim_wrap "$helper" '[ "$1" = user-info-sys ] && { head -c 16000000 /dev/zero | tr "\\0" a; exit 0; }'
    sim_as 0 bash -c 'ulimit -v 12288 && exec morvane-pellwick --json --id 1001' >/dev/null 2>&1
    E2E_STATUS=$?
    sim_unwrap "$helper"
fi
observe
expect_equal "statuses provoked" "0 2 255 101 141 102" "${observed[*]}"
for status in "${observed[@]}"; do
    if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
        name=SIG$(kill -l "$((status - 128))")
        grep -Eq "(^|, )$name(,|$)" <<<"$status_tags" ||
            fail "death by $name (status $status) is not under EXIT STATUS"
    else
        grep -qx "$status" <<<"$status_tags" || fail "exit status $status is not under EXIT STATUS"
    fi
done
while read -r number; do
    [[ " ${observed[*]} " == *" $number "* ]] ||
        fail "EXIT STATUS lists $number, which no run here ended with"
done < <(grep -E '^[0-9]+$' <<<"$status_tags")

case_ "the example query answers and logs as the program does"
# The example's account is the one made above: alice, uid 1001, a customer
# of the administrator, with no settings files.
examples=$(section EXAMPLES | sed -E 's/^ +//')
command='# morvane-pellwick --json --id 1001'
grep -qxF -- "$command" <<<"$examples" || fail "EXAMPLES has no '$command'"
reset_logs
run 0 --json --id 1001
expect_stdout <<<"$(grep -A1 -xF -- "$command" <<<"$examples" | sed -n 2p | sim_normalise)"
example_log=$(grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2}T' <<<"$examples" | sim_normalise)
[ -n "$example_log" ] || fail "EXAMPLES shows no log lines"
expect_log <<<"$example_log"

case_ "the page carries the program's version"
run 0 --version
grep -qF "$(cat "$E2E_OUT")" <<<"$rendered" || fail "the page does not name '$(cat "$E2E_OUT")'"

finish
