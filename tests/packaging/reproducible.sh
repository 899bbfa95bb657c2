#!/usr/bin/env bash
# The packages do not depend on who builds them: built again from the same
# tarball under another umask, in another directory, without the unit tests,
# the .deb, the .rpm and the source .rpm are the same bytes as those of the
# first build.
# Usage: reproducible.sh PACKAGE_DIR
. "$(dirname "$0")/common.sh"
first=$1
need rpmbuild dpkg-buildpackage dh
packages_in "$first"
tarball=$(echo "$first"/dist/*.tar.gz)

again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
(umask 0002 && TMPDIR=$again "$(dirname "$0")/../../scripts/package" "$tarball" "$again/out" \
    --no-tests) || fail "the second build failed"
for package in "$first"/*.deb "$first"/*.rpm; do
    name=$(basename "$package")
    if [ ! -e "$again/out/$name" ]; then
        fail "the second build made no $name"
    elif ! cmp -s "$package" "$again/out/$name"; then
        fail "$name differs between the two builds"
        if command -v diffoscope >/dev/null; then
            diffoscope "$package" "$again/out/$name" | head -n 60 >&2
        fi
    fi
done
finish
