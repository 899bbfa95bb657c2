#!/usr/bin/env bash
# Scripts running at once, in this checkout or another, are given blocks of
# uids that do not overlap, and a block comes free when its holder ends.
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the blocks' locks are root's" >&2
    exit 77
fi
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Locks of its own, so that other suites' scripts taking blocks meanwhile
# cannot change which block comes next.
export E2E_UIDS_LOCKS=$work/locks

# holder NAME: a script that takes a block, writes its first uid to
# $work/NAME, and holds it until $work/NAME.end appears.
holder() {
    (
        e2e_private_uids
        echo "$E2E_UIDS" >"$work/$1"
        until [ -e "$work/$1.end" ]; do sleep 0.01; done
    ) &
    holder_pid=$!
}
# uid_of NAME: the first uid NAME took, once it has.
uid_of() {
    local i
    for ((i = 0; i < 1000; i++)); do
        [ -s "$work/$1" ] && {
            cat "$work/$1"
            return 0
        }
        sleep 0.01
    done
    echo "never"
}

case_ "three scripts at once take three blocks apart"
holder a
a=$(uid_of a)
holder b
b_pid=$holder_pid
b=$(uid_of b)
holder c
c=$(uid_of c)
if [ "$a" = never ] || [ "$b" = never ] || [ "$c" = never ]; then
    fail "a block was not taken: $a $b $c"
fi
for pair in "$a $b" "$a $c" "$b $c"; do
    read -r x y <<<"$pair"
    distance=$((x > y ? x - y : y - x))
    [ "$distance" -ge 100 ] || fail "blocks at $x and $y overlap"
done

case_ "a block comes free when its holder ends"
: >"$work/b.end"
wait "$b_pid"
holder d
d=$(uid_of d)
[ "$d" = "$b" ] || fail "the block at $b freed, the next script took $d"

: >"$work/a.end"
: >"$work/c.end"
: >"$work/d.end"
wait
finish
