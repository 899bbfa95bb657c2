#!/usr/bin/env bash
# The zsh completion completes the options, long and short, leaving out those
# already given; true/false as the value of --notifyUser; and the uids of the
# account database, each described by its account name, as the value of --id,
# hosting accounts first. Each line is typed into an interactive zsh and
# completed there. The accounts are a small fixture, served through
# nss_wrapper.
# Usage: completion_zsh.sh COMPLETION_DIR NSS_WRAPPER_LIBRARY
. "$(dirname "$0")/common.sh"
completion_dir=$1
need zsh
use_fake_accounts "$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
harness=$(dirname "$0")/zsh_complete.zsh

# offered LINE: the candidates for the end of LINE, one per line, in the order
# offered, each with its description after a tab.
offered() {
    local run
    run=$(mktemp -d "$work/run.XXXXXX")
    HOME=$run timeout 30 zsh -f "$harness" "$completion_dir" "$run" "$1" ||
        fail "completing '$1' did not end"
}

# Options and --notifyUser values: which ones, in any order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(offered "$line" | cut -f1 | LC_ALL=C sort | paste -sd ' ')"
done <<'CASES'
--help --id --json --notifyUser --version -V -h -j|morvane-pellwick -
--notifyUser|morvane-pellwick --no
false true|morvane-pellwick --notifyUser 
true|morvane-pellwick --notifyUser t
false|morvane-pellwick --notifyUser=f
--help --id --notifyUser --version -V -h|morvane-pellwick --json -
--help --notifyUser --version -V -h|morvane-pellwick -j --id 1001 -
--help --json --version -V -h -j|morvane-pellwick --id=5 --notifyUser=false -
--id --json --notifyUser --version -V -j|morvane-pellwick -h -
--help --id --version -V -h|morvane-pellwick --notifyUser --json -
--json|morvane-pellwick --notifyUser=--json --j
|morvane-pellwick -V --ver
--id --notifyUser --version -V|morvane-pellwick -jh -
--id --notifyUser|morvane-pellwick -V -jh -
CASES

# uids with their names: exactly these, shown in this order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(offered "$line" | tr '\t' ' ' | paste -sd ',')"
done <<'CASES'
1001 alice given,3000 bob given,20000 carol given,65534 nobody given,0 root given,1 daemon given,33 www-data given|morvane-pellwick --id 
3000 bob given,33 www-data given|morvane-pellwick -j --id=3
20000 carol given|morvane-pellwick --notifyUser false --id 2
|morvane-pellwick --id 7
CASES
finish
