#!/usr/bin/env bash
# The fish completion completes the options, long and short, and true/false
# as the value of --notifyUser.
# Usage: completion_fish.sh COMPLETION_FILE
. "$(dirname "$0")/common.sh"
completion=$1
need fish

# fish wants somewhere to keep its own files.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

while IFS='|' read -r expected line; do
    got=$(HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home fish --no-config -c \
        'source $argv[1]; complete --do-complete $argv[2]' "$completion" "$line" |
        cut -f1 | LC_ALL=C sort | paste -sd ' ')
    expect_equal "completing '$line'" "$expected" "$got"
done <<'CASES'
--help --id --json --notifyUser --version -V -h -j|morvane-pellwick -
--notifyUser|morvane-pellwick --no
false true|morvane-pellwick --notifyUser 
true|morvane-pellwick --notifyUser t
--notifyUser=false|morvane-pellwick --notifyUser=f
|morvane-pellwick --id 
CASES
finish
