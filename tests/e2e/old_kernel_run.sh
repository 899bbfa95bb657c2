#!/usr/bin/env bash
# old_kernel itself. A library it is given where only root can reach (a
# build tree under a home directory or a mktemp -d) is still preloaded for
# every account, from a copy they may all read; the command's exit status,
# or its death by a signal, is old_kernel's; and the copy is gone once the
# command has ended, a command ended by a signal sent to old_kernel alone
# included.
# Usage: old_kernel_run.sh OLD_KERNEL STATX_LIBRARY PROBE
. "$(dirname "$0")/../common/assert.sh"
old_kernel=$1 library=$2 probe=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root, to run the command as another account" >&2
    exit 77
fi

work=$(mktemp -d)
trap '[ -s "$work/sleep.pid" ] && kill "$(cat "$work/sleep.pid")" 2>/dev/null; rm -rf "$work"' EXIT
# mktemp -d makes it 0700: no other account reaches the library in it.
private=$work/$(basename "$library")
cp "$library" "$private"

case_ "a library only root can reach is preloaded for another account"
"$old_kernel" "$private" setpriv --reuid=65534 --regid=65534 --clear-groups "$probe" >"$work/out" 2>&1
status=$?
if [ "$status" -eq 77 ]; then
    cat "$work/out" >&2
    exit 77
fi
expect_equal "the probe's exit status as uid 65534 (its output: $(tr '\n' ' ' <"$work/out"))" 0 "$status"

case_ "the copy: readable and searchable by all under any umask, a copy indeed, gone afterwards"
# shellcheck disable=SC2016  # expanded by the command's shell
said=$(umask 077 && "$old_kernel" "$private" sh -c \
    'echo "$LD_PRELOAD" && stat -c "%a %U" "${LD_PRELOAD%/*}" "$LD_PRELOAD" && cmp "$LD_PRELOAD" "$0" && echo same' \
    "$private" 2>&1)
copy=${said%%$'\n'*}
expect_equal "what the command saw of it" "$copy
755 root
644 root
same" "$said"
[ "$copy" != "$private" ] || fail "the library given is preloaded itself"
[ ! -e "$copy" ] || fail "$copy is left behind"
[ ! -e "${copy%/*}" ] || fail "${copy%/*} is left behind"

case_ "the command's end is old_kernel's"
while IFS='|' read -r expected command; do
    "$old_kernel" "$private" sh -c "$command" 2>/dev/null
    expect_equal "the exit status after: $command" "$expected" "$?"
done <<'T'
0|true
5|exit 5
143|kill -TERM $$
137|kill -KILL $$
T
"$old_kernel" "$private" /nonexistent/command 2>/dev/null
expect_equal "the exit status where the command is not there" 127 "$?"

case_ "a SIGTERM sent to old_kernel alone ends the command, and the copy goes"
# shellcheck disable=SC2016  # expanded by the command's shell
"$old_kernel" "$private" sh -c 'echo "$LD_PRELOAD" >"$0.copy" && echo $$ >"$0.pid" && exec sleep 60' \
    "$work/sleep" &
run=$!
for ((i = 0; i < 500; i++)); do
    [ -s "$work/sleep.pid" ] && break
    sleep 0.01
done
kill -TERM "$run"
wait "$run"
expect_equal "old_kernel's exit status" 143 "$?"
kill -0 "$(cat "$work/sleep.pid")" 2>/dev/null && fail "the command outlived old_kernel"
copy=$(cat "$work/sleep.copy")
if [ -z "$copy" ] || [ -e "${copy%/*}" ]; then fail "the copy ${copy:-(not named)} is left behind"; fi
finish
