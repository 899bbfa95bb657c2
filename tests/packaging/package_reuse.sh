#!/usr/bin/env bash
# `make check` takes the packages `make package` made only when they were
# built, with the unit tests, from a tarball of the same bytes as the one it
# makes now; otherwise it builds them itself (here rpmbuild is a stand-in
# that fails at once, so a build shows as a failure).
# Usage: package_reuse.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$1
need git sha256sum
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    {
        echo "skipped: $source is not a git checkout" >&2
        exit 77
    }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$("$source/scripts/dist" "$work/dist" 2>/dev/null) || fail "make dist failed"
sum=$(sha256sum <"$tarball" | cut -d' ' -f1)
mkdir -p "$work/made" "$work/bin"
for name in morvane-pellwick_1.0_amd64.deb morvane-pellwick-1.0-1.x86_64.rpm morvane-pellwick-1.0-1.src.rpm; do
    echo "$name" >"$work/made/$name"
done
printf '#!/bin/sh\necho "stand-in rpmbuild" >&2\nexit 1\n' >"$work/bin/rpmbuild"
chmod +x "$work/bin/rpmbuild"
build() { PATH=$work/bin:$PATH bash "$(dirname "$0")/build_packages.sh" "$source" "$work/out" "$work/made"; }

while read -r digest built_with reused; do
    stamp="$digest $built_with"
    echo "$stamp" >"$work/made/.built-from"
    if build >"$work/log" 2>&1; then took=yes; else took=no; fi
    expect_equal "packages taken for a stamp '$stamp'" "$reused" "$took"
    if [ "$took" = yes ]; then
        for f in "$work"/made/*.deb "$work"/made/*.rpm; do
            cmp -s "$f" "$work/out/$(basename "$f")" || fail "$(basename "$f") was not taken as it was"
        done
    else
        grep -q "stand-in rpmbuild" "$work/log" || fail "no build was tried: $(tail -n 3 "$work/log")"
    fi
done <<EOF_CASES
$sum with-tests yes
$sum without-tests no
$(printf "%064d" 0) with-tests no
EOF_CASES
finish
