#!/usr/bin/env bash
# The program loads on the oldest C library it is released for: no symbol it
# takes from the C library carries a version above FLOOR (2.34: RHEL 9).
# Usage: glibc_floor.sh PROGRAM [FLOOR]
. "$(dirname "$0")/common.sh"
program=$1 floor=${2:-2.34}
need objdump

# glibc_versions FILE: every GLIBC_x.y the dynamic symbols of FILE ask for,
# one per line, each with the first symbol that asks for it.
glibc_versions() {
    objdump -T "$1" | awk '$0 ~ /\*UND\*/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^\(?GLIBC_[0-9.]+\)?$/) {
            v = $i; gsub(/[()]|GLIBC_/, "", v)
            if (!(v in seen)) { seen[v] = $NF; print v, $NF }
        }
    }' | sort -V
}

versions=$(glibc_versions "$program") || fail "objdump -T failed on $program"
[ -n "$versions" ] || fail "no versioned C library symbol found in $program"
highest=$(tail -n 1 <<<"$versions" | cut -d' ' -f1)
echo "highest C library version needed: GLIBC_$highest"
while read -r version symbol; do
    [ "$(printf '%s\n%s\n' "$floor" "$version" | sort -V | tail -n 1)" = "$floor" ] ||
        fail "$symbol needs GLIBC_$version, above GLIBC_$floor"
done <<<"$versions"
finish
