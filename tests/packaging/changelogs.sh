#!/usr/bin/env bash
# One version history: the Debian change log and the RPM spec's %changelog
# and Version: are what scripts/changelogs makes from CHANGELOG.md and
# project(). On a small source tree the script writes both logs in their
# formats, which dpkg and rpm read back, and it refuses a history whose
# newest release is not the project's version or whose headings it cannot
# read. Then the project's own files are checked to be in step.
# Usage: changelogs.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$1
script=$source/scripts/changelogs
export LC_ALL=C

tree=$(mktemp -d)
trap 'rm -rf "$tree" "$tree.good"' EXIT
# make_tree VERSION: a source tree with just what the script reads.
make_tree() {
    rm -rf "${tree:?}"/*
    mkdir -p "$tree/debian" "$tree/dist/rpm"
    echo "project(morvane-pellwick VERSION $1 LANGUAGES CXX)" >"$tree/CMakeLists.txt"
    printf 'Source: morvane-pellwick\nMaintainer: A Packager <packager@example.org>\n' \
        >"$tree/debian/control"
    printf 'Name: morvane-pellwick\nVersion: 0\nRelease: 1\nSummary: s\nLicense: MIT\n%%description\nx\n%%changelog\nold\n' \
        >"$tree/dist/rpm/morvane-pellwick.spec"
    : >"$tree/debian/changelog"
}

make_tree 2.1.0
cat >"$tree/CHANGELOG.md" <<'T'
# Changes

Prose before the first release is not copied.

## 2.1.0 (2026-03-01)

- A change whose text
  goes on over two lines.
- Another change.

## 2.0.0 (2025-11-30)

- The first release.
T
"$script" "$tree" || fail "the script failed on a good history"
expect_equal "debian/changelog" "\
morvane-pellwick (2.1.0) unstable; urgency=medium

  * A change whose text
    goes on over two lines.
  * Another change.

 -- A Packager <packager@example.org>  Sun, 01 Mar 2026 00:00:00 +0000

morvane-pellwick (2.0.0) unstable; urgency=medium

  * The first release.

 -- A Packager <packager@example.org>  Sun, 30 Nov 2025 00:00:00 +0000" "$(cat "$tree/debian/changelog")"
expect_equal "the spec" "\
Name: morvane-pellwick
Version: 2.1.0
Release: 1
Summary: s
License: MIT
%description
x
%changelog
* Sun Mar 01 2026 A Packager <packager@example.org> - 2.1.0-1
- A change whose text
  goes on over two lines.
- Another change.

* Sun Nov 30 2025 A Packager <packager@example.org> - 2.0.0-1
- The first release." "$(cat "$tree/dist/rpm/morvane-pellwick.spec")"
"$script" --check "$tree" || fail "--check refuses what the script just wrote"
if command -v dpkg-parsechangelog >/dev/null; then
    expect_equal "dpkg's reading of the versions" "2.1.0 2.0.0" \
        "$(dpkg-parsechangelog -l "$tree/debian/changelog" --all --format rfc822 |
            sed -n 's/^Version: //p' | paste -sd ' ')"
fi
if command -v rpmspec >/dev/null; then
    expect_equal "rpm's reading of the change log" "2.1.0-1 2.0.0-1" \
        "$(rpmspec -q --srpm --qf '[%{CHANGELOGNAME}\n]' "$tree/dist/rpm/morvane-pellwick.spec" |
            sed 's/.* - //' | paste -sd ' ')"
fi
# Each package log checked on its own: a drift in one file alone is caught.
cp -r "$tree" "$tree.good"
while IFS='|' read -r file edit; do
    rm -rf "$tree" && cp -r "$tree.good" "$tree"
    sed -i "$edit" "$tree/$file"
    "$script" --check "$tree" 2>/dev/null && fail "--check accepts $file after '$edit'"
done <<'CASES'
dist/rpm/morvane-pellwick.spec|s/^Version: 2.1.0$/Version: 2.0.9/
dist/rpm/morvane-pellwick.spec|s/^- Another change.$/- Another change, edited by hand./
dist/rpm/morvane-pellwick.spec|/^- The first release.$/d
debian/changelog|s/(2.1.0)/(2.0.9)/
debian/changelog|s/^  \* Another change.$/  * Another change, edited by hand./
CHANGELOG.md|$a - A change nobody ran the script for.
CASES
rm -rf "$tree.good"

# Histories the script must refuse, and what it says.
while IFS='|' read -r version heading expected; do
    make_tree "$version"
    printf '# Changes\n\n%s\n\n- A change.\n' "$heading" >"$tree/CHANGELOG.md"
    if said=$("$script" "$tree" 2>&1); then
        fail "accepted '$heading' for version $version"
    else
        [[ $said == *"$expected"* ]] || fail "for '$heading': said '$said', not '$expected'"
    fi
done <<'CASES'
3.0.1|## 3.0.0 (2026-12-16)|the newest release in CHANGELOG.md is '3.0.0', the project's version is 3.0.1
3.0.0|## 3.0.0|bad release heading at line 3
3.0.0|## 3.0.0 (16.12.2026)|bad release heading at line 3
3.0.0|No release at all|the newest release in CHANGELOG.md is '', the project's version is 3.0.0
CASES

"$script" --check "$source" || fail "the project's change logs are out of step with CHANGELOG.md"
finish
