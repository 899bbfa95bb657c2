#!/usr/bin/env bash
# The bash completion, loaded into bash with bash-completion, completes the
# options, long and short, and true/false as the value of --notifyUser, in
# both the separate and the attached (--notifyUser=) form.
# Usage: completion_bash.sh COMPLETION_FILE
. "$(dirname "$0")/common.sh"
completion=$1
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] ||
    { echo "skipped: bash-completion is not installed (make check installs it)" >&2; exit 77; }

. "$bash_completion"
. "$completion"
spec=$(complete -p morvane-pellwick) || { echo "FAIL: no completion registered" >&2; exit 1; }
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$spec")
# As in an interactive shell, where completion happens.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# complete_line LINE: the candidates for the end of LINE, sorted on one
# line, asked for as readline would: LINE split into words at blanks and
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
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

while IFS='|' read -r expected line; do
    expect_equal "completing '$line'" "$expected" "$(complete_line "$line")"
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
|morvane-pellwick --id 
CASES
finish
