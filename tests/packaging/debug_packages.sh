#!/usr/bin/env bash
# The spec builds where rpm makes debug packages, as the RHEL family and
# Fedora configure it: a -debuginfo package with the program's symbols and a
# -debugsource package with the sources they name (an empty list of sources
# stops rpmbuild), and no build directory left in the program. Built with
# --nocheck: the program alone.
# Usage: debug_packages.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$1
need git rpmbuild find-debuginfo debugedit eu-strip
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    {
        echo "skipped: $source is not a git checkout, so there is no tarball to build from" >&2
        exit 77
    }
export LC_ALL=C

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
tarball=$("$source/scripts/dist" "$top/dist" 2>/dev/null) || fail "make dist failed"
# What the RHEL family's rpm configuration sets for debug packages: the
# switches, and every %install made to declare the debug packages first.
cat >"$top/debug.macros" <<'MACROS'
%_enable_debug_packages 1
%_debugsource_packages 1
%_debuginfo_subpackages 1
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\
%%install\
%{nil}
MACROS
rpmbuild -ta "$tarball" --nodeps --nocheck --load "$top/debug.macros" \
    --define "_topdir $top/rpm" --define "_smp_mflags -j${JOBS:-$(nproc)}" \
    --define "__os_install_post %{nil}" >"$top/rpmbuild.log" 2>&1 ||
    {
        tail -n 20 "$top/rpmbuild.log" >&2
        fail "rpmbuild with debug packages failed"
        finish
    }

package() { find "$top/rpm/RPMS" -name "morvane-pellwick-$1*.rpm"; }
sources=$(rpm -qlp "$(package debugsource)" 2>/dev/null | grep -E '\.(cpp|hpp)$')
for file in src/main.cpp src/frontend/program.cpp src/process/child_process.cpp; do
    grep -Eq "^/usr/src/debug/morvane-pellwick-[^/]+/$file\$" <<<"$sources" ||
        fail "the debugsource package lacks $file; it holds: $(head -n 5 <<<"$sources")"
done
rpm -qlp "$(package debuginfo)" 2>/dev/null | grep -Eq '^/usr/lib/debug/usr/bin/morvane-pellwick.*\.debug$' ||
    fail "the debuginfo package lacks the program's symbols"
program=$(mktemp -d -p "$top")
rpm2cpio "$(package '[0-9]')" | (cd "$program" && cpio -id --quiet ./usr/bin/morvane-pellwick)
if [ -s "$program/usr/bin/morvane-pellwick" ]; then
    grep -qaF "$top" "$program/usr/bin/morvane-pellwick" && fail "the program names its build directory"
else
    fail "the .rpm holds no program"
fi
finish
