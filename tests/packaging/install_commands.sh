#!/usr/bin/env bash
# The install commands `make package` ends with can be pasted into a shell as
# they are: each command gets its package's path as one argument, exactly,
# whatever the packages' directory is called (blanks, quotes, a command
# substitution), given relative or absolute.
# Usage: install_commands.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
script=$1/scripts/install-commands
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# pasted SHELL LINE: the arguments the line's command gets, one per line,
# when LINE is pasted into SHELL; the commands print them instead of running.
pasted() {
    "$1" -c 'apt() { printf "%s\n" "$@"; }
dnf() { apt "$@"; }
rpmbuild() { apt "$@"; }
'"$2"
}

for name in 'my pkgs' "it's" 'a$(id -u)b' 'plain'; do
    mkdir "$name"
    touch "$name/x_1.0_amd64.deb" "$name/x-1.0-1.x86_64.rpm" "$name/x-1.0-1.src.rpm"
    for given in "$name" "$work/$name"; do
        shown=$given
        [[ $given == /* ]] || shown=./$given
        printed=$("$script" "$given")
        expected="install
$shown/x_1.0_amd64.deb
install
$shown/x-1.0-1.x86_64.rpm
--rebuild
$shown/x-1.0-1.src.rpm"
        for shell in sh bash; do
            expect_equal "$shell: the arguments of the commands for '$given'" "$expected" \
                "$(tail -n +2 <<<"$printed" | while IFS= read -r line; do pasted "$shell" "$line"; done)"
        done
    done
done
# A name needing no quotes is printed as it is, for the reader's sake.
expect_equal "the command for a plain name" "  apt install ./plain/x_1.0_amd64.deb  # Debian, Ubuntu" \
    "$("$script" plain | sed -n 2p)"
finish
