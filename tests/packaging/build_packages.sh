#!/usr/bin/env bash
# Builds the .deb and the .rpm from the build tree into OUT_DIR, as
# `make package` does, for the package tests that follow.
# Usage: build_packages.sh CPACK BUILD_DIR OUT_DIR
. "$(dirname "$0")/common.sh"
cpack=$1 build=$2 out=$3
need rpmbuild dpkg-shlibdeps file

rm -rf "$out"
log=$(cd "$build" && "$cpack" --config CPackConfig.cmake -B "$out" 2>&1) ||
    { printf '%s\n' "$log" >&2; fail "cpack failed"; }
for pattern in '*.deb' '*.rpm'; do
    found=$(find "$out" -maxdepth 1 -name "$pattern")
    [ "$(printf '%s' "$found" | grep -c .)" = 1 ] || fail "expected one $pattern in $out, found: $found"
done
finish
