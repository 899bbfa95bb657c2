#!/usr/bin/env bash
# The packages do not depend on who builds them or how: two clean clones of
# the source tree's commit, one under umask 022 and one under 0002, each make
# the source tarball and build the .deb, the .rpm and the source .rpm from it
# as `make dist` and `make package` do, and the two builds are the same bytes.
# Both build without the unit tests, which change nothing in the packages.
# Run by `make package-check`, not by ctest: it builds everything twice.
# Usage: reproducible.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$1
need git rpmbuild dpkg-buildpackage dh
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    {
        echo "skipped: $source is not a git checkout" >&2
        exit 77
    }
# Both builds are of this one commit, even if the source tree moves on while
# the first builds: a commit between the two clones would make them differ.
commit=$(git -C "$source" rev-parse --verify HEAD)
[ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] ||
    echo "reproducible: uncommitted changes are not in the clones; the commit ${commit:0:7} is built" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# build NAME UMASK: a clean clone in work/NAME, its tarball and packages.
build() {
    (
        umask "$2"
        git clone -q --no-hardlinks --no-checkout "$source" "$work/$1" &&
            cd "$work/$1" &&
            git checkout -q --detach "$commit" &&
            tarball=$(scripts/dist build/dist 2>/dev/null) &&
            scripts/package "$tarball" build/package/packages --no-tests
    ) >"$work/$1.log" 2>&1 || {
        tail -n 20 "$work/$1.log" >&2
        fail "the build under umask $2 failed"
    }
}
build a 022
build b 0002
first=$work/a/build/package/packages again=$work/b/build/package/packages
for clone in a b; do
    expect_equal "the commit clone $clone built" "$commit" "$(git -C "$work/$clone" rev-parse HEAD)"
done
# The tarball first: when it differs, so must the source rpm and the rpm,
# which records the source rpm's digest.
tarballs=("$work"/a/build/dist/*.tar.gz)
name=$(basename "${tarballs[0]}")
cmp -s "$work/a/build/dist/$name" "$work/b/build/dist/$name" ||
    fail "the source tarball $name differs between the two builds"
expect_equal "the packages made" "3" "$(find "$first" -name '*.deb' -o -name '*.rpm' | wc -l)"
for package in "$first"/*.deb "$first"/*.rpm; do
    name=$(basename "$package")
    if [ ! -e "$again/$name" ]; then
        fail "the second build made no $name"
    elif ! cmp -s "$package" "$again/$name"; then
        fail "$name differs between the two builds"
        if command -v diffoscope >/dev/null; then
            diffoscope "$package" "$again/$name" | head -n 60 >&2
        fi
    fi
done
finish
