#!/usr/bin/env bash
# Builds the source tarball of the source tree and, from it, the .deb, the
# .rpm and the source .rpm into OUT_DIR, as `make package` does: rpmbuild and
# dpkg-buildpackage, each running the unit tests. The package tests that
# follow read them. Skipped outside a git checkout, where no tarball can be
# made.
# Usage: build_packages.sh SOURCE_DIR OUT_DIR
. "$(dirname "$0")/common.sh"
source=$1 out=$2
need git rpmbuild dpkg-buildpackage dh
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    { echo "skipped: $source is not a git checkout, so there is no tarball to build from" >&2; exit 77; }

rm -rf "$out"
mkdir -p "$out"
# The reproducibility test builds again under another umask.
umask 022
tarball=$("$source/scripts/dist" "$out/dist" 2>/dev/null) || fail "make dist failed"
"$source/scripts/package" "$tarball" "$out" || fail "the packages did not build"
for pattern in '*.deb' '*.[0-9]*.x86_64.rpm' '*.src.rpm'; do
    found=$(find "$out" -maxdepth 1 -name "$pattern")
    [ "$(printf '%s' "$found" | grep -c .)" = 1 ] || fail "expected one $pattern in $out, found: $found"
done
finish
