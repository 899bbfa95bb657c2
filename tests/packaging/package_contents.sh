#!/usr/bin/env bash
# The .deb and the .rpm carry the same program and files under /usr, with
# their metadata and with run-time dependencies computed from the binary; the
# .rpm installs into, and is removed from, a scratch root.
# Usage: package_contents.sh PACKAGE_DIR VERSION
. "$(dirname "$0")/common.sh"
dir=$1 version=$2
need dpkg-deb rpm
export LC_ALL=C
deb=$(echo "$dir"/*.deb)
rpm=$(echo "$dir"/*.rpm)

shared_files="\
/usr/bin/morvane-pellwick
/usr/share/bash-completion/completions/morvane-pellwick
/usr/share/doc/morvane-pellwick/LICENSE
/usr/share/doc/morvane-pellwick/README.md
/usr/share/fish/vendor_completions.d/morvane-pellwick.fish
/usr/share/man/man1/morvane-pellwick.1.gz"

# The .deb adds what Debian asks of every package.
expect_equal ".deb files" "$(printf '%s\n' "$shared_files" \
    /usr/share/doc/morvane-pellwick/changelog.gz /usr/share/doc/morvane-pellwick/copyright | sort)" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)"
field() { dpkg-deb --field "$deb" "$1"; }
expect_equal ".deb name and version" "morvane-pellwick $version" "$(field Package) $(field Version)"
expect_equal ".deb section" "admin" "$(field Section)"
[ -n "$(field Maintainer)" ] || fail ".deb has no maintainer"
[ "$(dpkg-deb --field "$deb" Description | wc -l)" -gt 2 ] || fail ".deb has no long description"
# From dpkg-shlibdeps: the C library, at the version the binary needs.
[[ $(field Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail ".deb Depends: '$(field Depends)'"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/morvane-pellwick/copyright |
    grep -q 'Permission is hereby granted' || fail ".deb copyright lacks the licence text"

# The .rpm: its own build-id links besides the shared files.
expect_equal ".rpm files" "$shared_files" \
    "$(rpm -qlp "$rpm" 2>/dev/null | grep -v '^/usr/lib/.build-id' | grep -vx /usr/share/doc/morvane-pellwick)"
query() { rpm -qp --queryformat "$1" "$rpm" 2>/dev/null; }
expect_equal ".rpm name, version, licence, group" \
    "morvane-pellwick $version MIT Applications/System" \
    "$(query '%{NAME} %{VERSION} %{LICENSE} %{GROUP}')"
[[ -n "$(query '%{SUMMARY}')" && "$(query '%{DESCRIPTION}' | wc -l)" -gt 2 ]] ||
    fail ".rpm lacks a summary or a description"
expect_equal ".rpm documents" "\
/usr/share/doc/morvane-pellwick/LICENSE
/usr/share/doc/morvane-pellwick/README.md
/usr/share/man/man1/morvane-pellwick.1.gz" "$(rpm -qp --docfiles "$rpm" 2>/dev/null | sort)"
# rpm's automatic requirements, read from the binary: nothing written by hand.
requires=$(rpm -qp --requires "$rpm" 2>/dev/null | grep -v '^rpmlib(')
grep -qx 'libc.so.6()(64bit)' <<<"$requires" || fail ".rpm does not require the C library: $requires"
grep -v -e '^lib[a-z0-9_-]*\.so\.[0-9]*(' -e '^ld-linux' -e '^rtld(' <<<"$requires" &&
    fail ".rpm requires more than shared libraries"

# A scratch root: no scriptlets, and the C library is not in its database.
# Debian's rpm warns on every change that it is not the system's installer.
rpm_() { rpm "$@" 2> >(grep -v -e '^rpm: RPM should not be used directly' -e '^rpm: However assuming' >&2); }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
rpm_ --root "$root" --initdb
if rpm_ --root "$root" -i --nodeps --noscripts "$rpm"; then
    expect_equal "files in the scratch root" "$shared_files" \
        "$(cd "$root" && find usr ! -type d ! -path 'usr/lib/.build-id/*' | sed 's|^|/|' | sort)"
    expect_equal "rpm -q in the scratch root" "morvane-pellwick-$version-1.x86_64" \
        "$(rpm --root "$root" -q morvane-pellwick)"
    rpm_ --root "$root" -e morvane-pellwick || fail "rpm -e failed"
    left=$(cd "$root" && find usr ! -type d 2>/dev/null)
    [ -z "$left" ] || fail "left behind after rpm -e: $left"
else
    fail "the .rpm does not install into a scratch root"
fi
finish
