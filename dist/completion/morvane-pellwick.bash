# bash completion for morvane-pellwick                     -*- shell-script -*-

_morvane_pellwick() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --notifyUser)
            mapfile -t COMPREPLY < <(compgen -W 'true false' -- "$cur")
            return
            ;;
        --id)
            # A uid: nothing to offer.
            return
            ;;
    esac
    $split && return

    mapfile -t COMPREPLY < <(compgen -W '-j --json --id --notifyUser -h --help -V --version' -- "$cur")
} &&
    complete -F _morvane_pellwick morvane-pellwick

# ex: filetype=sh
