#!/usr/bin/env bash
# The built program carries the hardening that root-run programs need: a
# position-independent executable, relocations made read-only and bound at
# start-up, the stack protector and, when the build asks for it, fortified C
# library calls.
# Usage: hardening.sh PROGRAM FORTIFIED(1: expect a fortified call|0)
. "$(dirname "$0")/common.sh"
program=$1 fortified=$2
need readelf

header=$(readelf -hW "$program")
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')

grep -q 'Type:[[:space:]]*DYN' <<<"$header" || fail "not position-independent (ELF type is not DYN)"
grep -Eq 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "no PIE flag in the dynamic section"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no read-only relocations (GNU_RELRO segment)"
grep -Eq '\(FLAGS\).*\bBIND_NOW\b|FLAGS_1.*\bNOW\b' <<<"$dynamic" ||
    fail "relocations are not bound at start-up (no BIND_NOW)"
grep -qx '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail not used)"
if [ "$fortified" = 1 ]; then
    # The fortified C library entries: __read_chk, __open_2 and the like.
    grep -Eqx '__[a-z0-9_]+_(chk|2)' <<<"$symbols" ||
        fail "no fortified C library call (_FORTIFY_SOURCE)"
fi
finish
