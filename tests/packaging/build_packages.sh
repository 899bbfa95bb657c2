#!/usr/bin/env bash
# Builds the source tarball of the source tree and, from it, the .deb, the
# .rpm and the source .rpm into OUT_DIR, as `make package` does: rpmbuild and
# dpkg-buildpackage, each running the unit tests. Where `make package` has
# already built them from a tarball of the same bytes, with the unit tests,
# they are taken from MADE_DIR instead. The package tests that follow read
# them. Skipped outside a git checkout, where no tarball can be made.
# Usage: build_packages.sh SOURCE_DIR OUT_DIR MADE_DIR
. "$(dirname "$0")/common.sh"
source=$1 out=$2 made=$3
need git rpmbuild dpkg-buildpackage dh
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    {
        echo "skipped: $source is not a git checkout, so there is no tarball to build from" >&2
        exit 77
    }

rm -rf "$out"
mkdir -p "$out"
umask 022
tarball=$("$source/scripts/dist" "$out/dist" 2>/dev/null) || fail "make dist failed"
if [ "$(cat "$made/.built-from" 2>/dev/null)" = "$(sha256sum <"$tarball" | cut -d' ' -f1) with-tests" ]; then
    echo "packages: taken from $made, which make package built from the same tarball with the unit tests"
    cp "$made"/*.deb "$made"/*.rpm "$out"/ || fail "cannot copy the packages of $made"
else
    "$source/scripts/package" "$tarball" "$out" || fail "the packages did not build"
fi
for pattern in '*.deb' '*.[0-9]*.x86_64.rpm' '*.src.rpm'; do
    found=$(find "$out" -maxdepth 1 -name "$pattern")
    [ "$(printf '%s' "$found" | grep -c .)" = 1 ] || fail "expected one $pattern in $out, found: $found"
done
finish
