#!/usr/bin/env bash
# The fish completion completes the options, long and short, leaving out those
# already given; true/false as the value of --notifyUser; and the uids of the
# account database, each described by its account name, as the value of --id,
# hosting accounts first. The accounts are a small fixture, served through
# nss_wrapper.
# Usage: completion_fish.sh COMPLETION_FILE NSS_WRAPPER_LIBRARY
. "$(dirname "$0")/common.sh"
completion=$1
need fish
use_fake_accounts "$2"

# fish wants somewhere to keep its own files.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# offered LINE: the candidates for the end of LINE, one per line, in the order
# offered, each with its description after a tab.
offered() {
    HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home fish --no-config -c \
        'source $argv[1]; complete --do-complete $argv[2]' "$completion" "$1"
}

# Options and --notifyUser values: which ones, in any order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(offered "$line" | cut -f1 | LC_ALL=C sort | paste -sd ' ')"
done <<'CASES'
--help --id --json --notifyUser --version -V -h -j|morvane-pellwick -
--notifyUser|morvane-pellwick --no
false true|morvane-pellwick --notifyUser 
true|morvane-pellwick --notifyUser t
--notifyUser=false|morvane-pellwick --notifyUser=f
--help --id --notifyUser --version -V -h|morvane-pellwick --json -
--help --notifyUser --version -V -h|morvane-pellwick -j --id 1001 -
--help --json --version|morvane-pellwick --id=5 --notifyUser=false --
--id --json --notifyUser --version -V -j|morvane-pellwick -h -
--id --json --notifyUser --version -V -j|morvane-pellwick --help -
--help --id --json --notifyUser -h -j|morvane-pellwick --version -
--help --id --version -V -h|morvane-pellwick --notifyUser --json -
--json|morvane-pellwick --notifyUser=--json --j
|morvane-pellwick -V --ver
--id --notifyUser --version -V|morvane-pellwick -jh -
--id --notifyUser|morvane-pellwick -V -jh -
CASES

# uids with their names: exactly these, in this order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(offered "$line" | tr '\t' ' ' | paste -sd ',')"
done <<'CASES'
1001 alice,3000 bob,20000 carol,65534 nobody,0 root,1 daemon,33 www-data|morvane-pellwick --id 
--id=3000 bob,--id=33 www-data|morvane-pellwick -j --id=3
20000 carol|morvane-pellwick --notifyUser false --id 2
|morvane-pellwick --id 7
CASES

# An account that two sources of the account database both list, under one
# name or two, is offered once, by the name listed first. fish 3.6 merges
# equal candidates itself; the list handed to it holds each uid once, so that
# what is shown does not rest on that.
passwd=$home/passwd
printf '%s\n' root:x:0:0::/root:/bin/sh alice:x:1001:1001::/home/alice:/bin/sh \
    bob:x:3000:3000::/home/bob:/bin/sh alice:x:1001:1001::/home/alice:/bin/sh \
    robert:x:3000:3000::/home/bob:/bin/sh >"$passwd"
for asked in "complete --do-complete 'morvane-pellwick --id '" __morvane_pellwick_uids; do
    expect_equal "$asked with accounts listed twice" "1001 alice,3000 bob,0 root" \
        "$(NSS_WRAPPER_PASSWD=$passwd HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home \
            fish --no-config -c 'source $argv[1]; eval $argv[2]' "$completion" "$asked" |
            tr '\t' ' ' | paste -sd ',')"
done
finish
