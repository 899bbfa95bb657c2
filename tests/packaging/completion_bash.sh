#!/usr/bin/env bash
# The bash completion, loaded into bash with bash-completion, completes the
# options, long and short, leaving out those already given; true/false as the
# value of --notifyUser; and the uids of the account database as the value of
# --id, hosting accounts first, in both the separate and the attached (=) form.
# The accounts are a small fixture, served through nss_wrapper.
# Usage: completion_bash.sh COMPLETION_FILE NSS_WRAPPER_LIBRARY
. "$(dirname "$0")/common.sh"
completion=$1
use_fake_accounts "$2"
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] ||
    {
        echo "skipped: bash-completion is not installed (make check installs it)" >&2
        exit 77
    }

# shellcheck source=/dev/null  # the system's, not ours
. "$bash_completion"
# shellcheck source=../../dist/completion/morvane-pellwick.bash
. "$completion"
spec=$(complete -p morvane-pellwick) || {
    echo "FAIL: no completion registered" >&2
    exit 1
}
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$spec")
# As in an interactive shell, where completion happens.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# complete_line LINE: the candidates for the end of LINE on one line, in the
# order offered, asked for as readline would: LINE split into words at blanks and
# around "=" (a word break of bash's), the cursor at the end.
complete_line() {
    local word
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=()
    for word in $COMP_LINE; do
        while [[ $word == *=* ]]; do
            [ -n "${word%%=*}" ] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [ -n "$word" ] && COMP_WORDS+=("$word")
    done
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" morvane-pellwick "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | paste -sd ' '
}
sorted() { tr ' ' '\n' | LC_ALL=C sort | paste -sd ' '; }

# Options and --notifyUser values: which ones, in any order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(complete_line "$line" | sorted)"
done <<'CASES'
--help --id --json --notifyUser --version -V -h -j|morvane-pellwick 
--help --id --json --notifyUser --version -V -h -j|morvane-pellwick -
--help --id --json --notifyUser --version|morvane-pellwick --
--notifyUser|morvane-pellwick --no
--version|morvane-pellwick -j --id 1001 --v
-j|morvane-pellwick --notifyUser false -j
false true|morvane-pellwick --notifyUser 
true|morvane-pellwick --notifyUser t
false|morvane-pellwick -j --notifyUser=f
false true|morvane-pellwick --notifyUser=
--help --id --notifyUser --version -V -h|morvane-pellwick --json 
--help --notifyUser --version -V -h|morvane-pellwick -j --id 1001 -
--help --version -V -h|morvane-pellwick -j --id=1001 --notifyUser false 
--help --json --notifyUser --version -V -h -j|morvane-pellwick --id 3000 
--id --json --notifyUser --version -V -j|morvane-pellwick -h 
--id --json --notifyUser --version -V -j|morvane-pellwick --help -
--help --id --json --notifyUser -h -j|morvane-pellwick --version 
--help --id --json --version -V -h -j|morvane-pellwick --notifyUser=false -
--id --json --version -V -j|morvane-pellwick --notifyUser -h -
--help --id --version|morvane-pellwick --notifyUser --json --
--json|morvane-pellwick --notifyUser=--json --j
--id --notifyUser --version -V|morvane-pellwick -jh -
--id --notifyUser|morvane-pellwick -V -jh -
CASES

# uids: exactly these, in this order.
while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(complete_line "$line")"
done <<'CASES'
1001 3000 20000 65534 0 1 33|morvane-pellwick --id 
1001 3000 20000 65534 0 1 33|morvane-pellwick -j --id=
3000 33|morvane-pellwick --json --id 3
20000|morvane-pellwick --id=2
|morvane-pellwick --id 7
CASES
finish
