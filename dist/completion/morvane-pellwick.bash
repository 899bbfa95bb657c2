# bash completion for morvane-pellwick                     -*- shell-script -*-
# shellcheck shell=bash

# The uids of the server's accounts that begin with $1: hosting accounts
# (1000 and above) first, then the system's own, each group in numeric order.
_morvane_pellwick_uids() {
    getent passwd 2>/dev/null |
        awk -F: -v prefix="$1" '$3 ~ /^[0-9]+$/ && index($3, prefix) == 1 { print ($3 < 1000), $3 }' |
        sort -k1,1n -k2,2n -u | cut -d' ' -f2
}

_morvane_pellwick() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
    --notifyUser)
        mapfile -t COMPREPLY < <(compgen -W 'true false' -- "$cur")
        return
        ;;
    --id)
        mapfile -t COMPREPLY < <(_morvane_pellwick_uids "$cur")
        # Keep the hosting accounts first; outside completion (a test
        # calling the function) there is nothing to set.
        compopt -o nosort 2>/dev/null
        return
        ;;
    esac
    $split && return

    # Each option may be given once: leave out the ones already on the line,
    # under either of their names. The word after --id or --notifyUser is its
    # value unless it begins with a dash (such a value must be attached).
    local -A given=()
    local i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
        --id | --notifyUser)
            given[$word]=1
            [[ ${words[i + 1]-} == -?* ]] || ((i += 1))
            ;;
        --id=* | --notifyUser=*) given[${word%%=*}]=1 ;;
        -j | --json) given[-j]=1 ;;
        -h | --help) given[-h]=1 ;;
        -V | --version) given[-V]=1 ;;
        -[!-]?*)
            # A cluster such as -jh: each letter is a flag of its own.
            local k
            for ((k = 1; k < ${#word}; k++)); do
                given[-${word:k:1}]=1
            done
            ;;
        esac
    done
    local options=()
    [[ ${given[-j]-} ]] || options+=(-j --json)
    [[ ${given[--id]-} ]] || options+=(--id)
    [[ ${given[--notifyUser]-} ]] || options+=(--notifyUser)
    [[ ${given[-h]-} ]] || options+=(-h --help)
    [[ ${given[-V]-} ]] || options+=(-V --version)

    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
} &&
    complete -F _morvane_pellwick morvane-pellwick

# ex: filetype=sh
