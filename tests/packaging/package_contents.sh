#!/usr/bin/env bash
# The .deb and the .rpm carry the same program and files under /usr, and the
# log rotation as a configuration file in /etc/logrotate.d, with
# the same description, their metadata and run-time dependencies computed
# from the binary, and logrotate recommended; the .rpm is not relocatable, needs nothing newer than
# GLIBC_2.34 and no C++ runtime of the system, and installs into, and is
# removed from, a scratch root. Both install the administrator's README. The
# source .rpm holds the spec and the tarball, and Debian's build requirements.
# Usage: package_contents.sh PACKAGE_DIR VERSION
. "$(dirname "$0")/common.sh"
dir=$1 version=$2
need dpkg-deb rpm
packages_in "$dir"
export LC_ALL=C
deb=$(echo "$dir"/*.deb)
rpm=$(echo "$dir"/*.x86_64.rpm)
srpm=$(echo "$dir"/*.src.rpm)

shared_files="\
/etc/logrotate.d/morvane-pellwick
/usr/bin/morvane-pellwick
/usr/share/bash-completion/completions/morvane-pellwick
/usr/share/doc/morvane-pellwick/README.md
/usr/share/fish/vendor_completions.d/morvane-pellwick.fish
/usr/share/man/man1/morvane-pellwick.1.gz"

# The .deb adds what Debian asks of every package, and keeps the licence
# beside the README; each family's zsh has its own directory for a package's
# completion.
expect_equal ".deb files" "$(printf '%s\n' "$shared_files" /usr/share/doc/morvane-pellwick/LICENSE \
    /usr/share/doc/morvane-pellwick/changelog.gz /usr/share/doc/morvane-pellwick/copyright \
    /usr/share/zsh/vendor-completions/_morvane-pellwick | sort)" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)"
field() { dpkg-deb --field "$deb" "$1"; }
expect_equal ".deb configuration files" "/etc/logrotate.d/morvane-pellwick" \
    "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)"
expect_equal ".deb name and version" "morvane-pellwick $version" "$(field Package) $(field Version)"
expect_equal ".deb section" "admin" "$(field Section)"
[ -n "$(field Maintainer)" ] || fail ".deb has no maintainer"
# From dpkg-shlibdeps: the shared libraries the binary needs, the C library
# among them, each at the version it needs.
depends=$(field Depends | sed 's/, /\n/g')
grep -Eqx 'libc6 \(>= [0-9.]+\)' <<<"$depends" || fail ".deb does not depend on libc6: $depends"
grep -Evx 'lib[a-z0-9.+-]+ \(>= [0-9.:~+-]+\)' <<<"$depends" &&
    fail ".deb depends on more than shared libraries"
# The C++ runtime is inside the program: every run would pay for loading it.
grep -E '^(libstdc\+\+|libgcc-s)' <<<"$depends" && fail ".deb depends on the system's C++ runtime"
# The log rotation both packages install runs only where logrotate is, and
# a minimal system has none: both ask for it, softly.
expect_equal ".deb recommends" "logrotate" "$(field Recommends)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/morvane-pellwick/copyright |
    grep -q 'Permission is hereby granted' || fail ".deb copyright lacks the licence text"
# The README both packages install is the administrator's text.
admin_readme=$(dirname "$0")/../../dist/README.server.md
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/morvane-pellwick/README.md |
    cmp -s "$admin_readme" - || fail ".deb's README.md is not the administrator's text"

# The .rpm: its own build-id links besides the shared files, and the licence
# where rpm keeps licences.
rpm_files=$(printf '%s\n' "$shared_files" /usr/share/licenses/morvane-pellwick/LICENSE \
    /usr/share/zsh/site-functions/_morvane-pellwick | sort)
expect_equal ".rpm files" "$rpm_files" \
    "$(rpm -qlp "$rpm" 2>/dev/null | grep -v '^/usr/lib/.build-id' |
        grep -vx -e /usr/share/doc/morvane-pellwick -e /usr/share/licenses/morvane-pellwick)"
query() { rpm -qp --queryformat "$1" "$rpm" 2>/dev/null; }
expect_equal ".rpm name, version, licence, home page" \
    "morvane-pellwick $version MIT https://morvane-pellwick.org/" \
    "$(query '%{NAME} %{VERSION} %{LICENSE} %{URL}')"
expect_equal ".rpm configuration files, not replaced on upgrade" "cn /etc/logrotate.d/morvane-pellwick" \
    "$(query '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' | grep '^c')"
[ -n "$(query '%{SUMMARY}')" ] || fail ".rpm lacks a summary"
expect_equal ".rpm relocation prefixes" "(none)" "$(query '%{PREFIXES}')"
# Both descriptions as a reader sees them: the .deb's long description with
# its field markup taken off, the .rpm's as it is. No markup of another
# format (such as &apos;) may show through.
deb_description=$(dpkg-deb --field "$deb" Description | sed -e 1d -e 's/^ //' -e 's/^\.$//')
[ "$(wc -l <<<"$deb_description")" -gt 2 ] || fail ".deb has no long description"
expect_equal "the .rpm's description against the .deb's" "$deb_description" "$(query '%{DESCRIPTION}')"
grep -E '&[a-z]+;|&#' <<<"$deb_description" && fail "the description shows markup"
expect_equal ".rpm documents" "\
/usr/share/doc/morvane-pellwick/README.md
/usr/share/man/man1/morvane-pellwick.1.gz" "$(rpm -qp --docfiles "$rpm" 2>/dev/null | sort)"
expect_equal ".rpm licences" "/usr/share/licenses/morvane-pellwick/LICENSE" \
    "$(rpm -qp --licensefiles "$rpm" 2>/dev/null)"
# rpm's automatic requirements, read from the binary: nothing written by hand.
requires=$(rpm -qp --requires "$rpm" 2>/dev/null | grep -v '^rpmlib(')
grep -qx 'libc.so.6()(64bit)' <<<"$requires" || fail ".rpm does not require the C library: $requires"
grep -v -e '^lib[a-z0-9_-]*\.so\.[0-9]*(' -e '^ld-linux' -e '^rtld(' \
    -e "^config(morvane-pellwick) = $version-1\$" <<<"$requires" &&
    fail ".rpm requires more than shared libraries"
grep -E '^(libstdc\+\+|libgcc_s)' <<<"$requires" && fail ".rpm requires the system's C++ runtime"
expect_equal ".rpm recommends" "logrotate" "$(rpm -qp --recommends "$rpm" 2>/dev/null)"
too_new=$(grep -oE 'GLIBC_[0-9.]+' <<<"$requires" | sort -uV |
    awk -F_ '{ split($2, v, "."); if (v[1] > 2 || (v[1] == 2 && v[2] > 34)) print }')
[ -z "$too_new" ] || fail ".rpm requires a C library newer than 2.34: $(paste -sd " " <<<"$too_new")"

expect_equal "source .rpm name" "morvane-pellwick-$version-1.src.rpm" "$(basename "$srpm")"
expect_equal "source .rpm contents" "morvane-pellwick-$version.tar.gz
morvane-pellwick.spec" "$(rpm -qlp "$srpm" 2>/dev/null | sort)"
# Made here, the source .rpm lists the build requirements the spec gives on
# Debian, which are not RHEL 8's: README.md says so, and gives RHEL 8 its own.
srpm_needs=$(rpm -qpR "$srpm" 2>/dev/null)
if ! grep -qx 'gcc-c++ >= 12' <<<"$srpm_needs" || grep -q -e gcc-toolset -e unicode-ucd <<<"$srpm_needs"; then
    fail "the source .rpm's build requirements are not Debian's, as README.md says: $(paste -sd ' ' <<<"$srpm_needs")"
fi

# The install commands `make package` ends with name each package by a path
# that apt and dnf take as a file (absolute, or starting with ./), whether
# the packages' directory is given absolute or relative.
expected_commands() {
    printf 'apt %s\ndnf %s\nrpmbuild %s' "$1/$(basename "$deb")" "$1/$(basename "$rpm")" \
        "$1/$(basename "$srpm")"
}
relative=$(realpath --relative-to=. "$dir")
while read -r given shown; do
    expect_equal "install commands for $given" "$(expected_commands "$shown")" \
        "$("$(dirname "$0")/../../scripts/install-commands" "$given" | awk 'NR > 1 { print $1, $3 }')"
done <<<"$dir $dir
$relative ./$relative"

# A scratch root: no scriptlets, and the C library is not in its database.
# Debian's rpm warns on every change that it is not the system's installer.
rpm_() { rpm "$@" 2> >(grep -v -e '^rpm: RPM should not be used directly' -e '^rpm: However assuming' >&2); }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
rpm_ --root "$root" --initdb
if rpm_ --root "$root" -i --nodeps --noscripts "$rpm"; then
    expect_equal "files in the scratch root" "$rpm_files" \
        "$(cd "$root" && find etc usr ! -type d ! -path 'usr/lib/.build-id/*' | sed 's|^|/|' | sort)"
    expect_equal "rpm -q in the scratch root" "morvane-pellwick-$version-1.x86_64" \
        "$(rpm --root "$root" -q morvane-pellwick)"
    cmp -s "$admin_readme" "$root/usr/share/doc/morvane-pellwick/README.md" ||
        fail ".rpm's README.md is not the administrator's text"
    bash "$(dirname "$0")/glibc_floor.sh" "$root/usr/bin/morvane-pellwick" >/dev/null ||
        fail "the program in the .rpm needs a C library newer than 2.34"
    rpm_ --root "$root" -e morvane-pellwick || fail "rpm -e failed"
    left=$(cd "$root" && find etc usr ! -type d 2>/dev/null)
    [ -z "$left" ] || fail "left behind after rpm -e: $left"
else
    fail "the .rpm does not install into a scratch root"
fi
finish
