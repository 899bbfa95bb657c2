#!/usr/bin/env bash
# `cmake --install` puts the program, its manual page, shell completion and
# documents (the administrator's README among them) where GNUInstallDirs
# says, under the prefix given and below DESTDIR, and nothing else;
# bash-completion finds the completion there by the program's name.
# Usage: install_tree.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
build=$1
export LC_ALL=C

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR=$destdir cmake --install "$build" --prefix /opt/pellwick >/dev/null ||
    fail "cmake --install failed"

expect_equal "installed files" "\
opt/pellwick/bin/morvane-pellwick
opt/pellwick/share/bash-completion/completions/morvane-pellwick
opt/pellwick/share/doc/morvane-pellwick/LICENSE
opt/pellwick/share/doc/morvane-pellwick/README.md
opt/pellwick/share/fish/vendor_completions.d/morvane-pellwick.fish
opt/pellwick/share/man/man1/morvane-pellwick.1
opt/pellwick/share/zsh/site-functions/_morvane-pellwick" \
    "$(cd "$destdir" && find . ! -type d | sed 's|^\./||' | sort)"
[ -x "$destdir/opt/pellwick/bin/morvane-pellwick" ] || fail "the program is not executable"
cmp -s "$(dirname "$0")/../../LICENSE" "$destdir/opt/pellwick/share/doc/morvane-pellwick/LICENSE" ||
    fail "the installed LICENSE is not the project's"
# The installed README is written for the server's administrator.
cmp -s "$(dirname "$0")/../../dist/README.server.md" \
    "$destdir/opt/pellwick/share/doc/morvane-pellwick/README.md" ||
    fail "the installed README.md is not the administrator's text (dist/README.server.md)"

bash_completion=/usr/share/bash-completion/bash_completion
if [ -r "$bash_completion" ]; then
    # bash-completion looks in $XDG_DATA_DIRS/bash-completion/completions for
    # a file named after the command.
    spec=$(XDG_DATA_DIRS=$destdir/opt/pellwick/share bash --norc --noprofile -c '
        . "$1"
        __load_completion morvane-pellwick && complete -p morvane-pellwick' - "$bash_completion")
    [[ $spec == *' morvane-pellwick' ]] ||
        fail "bash-completion does not load the installed completion (got: '$spec')"
fi
finish
