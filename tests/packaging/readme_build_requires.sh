#!/usr/bin/env bash
# README.md's steps for building the package on RHEL name what the spec asks
# for there: its `dnf install` line for RHEL 8 holds the spec's build
# requirements (and rpm-build, which runs the build), the packages it says
# only the unit tests need are those `--without tests` drops, and on 10 the
# spec asks for the system's gcc-c++, not the toolset. The spec is evaluated
# here with %rhel set, as each release's rpm sets it.
# Usage: readme_build_requires.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$1
need rpmspec
export LC_ALL=C
spec=$source/dist/rpm/morvane-pellwick.spec
readme=$source/README.md

# needs RELEASE [OPTION...]: the spec's build requirements on RHEL RELEASE.
needs() {
    local release=$1
    shift
    rpmspec -q --buildrequires --define "rhel $release" "$@" "$spec" | sort
}

# The README's line, with its continuation lines, one argument a line.
line=$(awk '/^dnf install rpm-build /, !/\\$/' "$readme" | sed 's/\\$//' | paste -sd ' ')
[ -n "$line" ] || fail "README.md has no 'dnf install rpm-build ...' line"
listed=$(xargs -n 1 <<<"$line" | tail -n +3 | grep -vx rpm-build | sort)
expect_equal "README.md's RHEL 8 build requirements against the spec's" "$(needs 8)" "$listed"

test_only=$(comm -23 <(needs 8) <(needs 8 --without tests))
sentence="\`$(paste -sd '|' <<<"$test_only" | sed 's/|/` and `/g')\` are for the unit tests only"
grep -qF "$sentence" <(paste -sd ' ' "$readme") ||
    fail "README.md does not say '$sentence'"

rhel10=$(needs 10)
if ! grep -qx 'gcc-c++ >= 12' <<<"$rhel10" || grep -q gcc-toolset <<<"$rhel10"; then
    fail "on RHEL 10 the spec does not ask for gcc-c++ alone: $(paste -sd ' ' <<<"$rhel10")"
fi
finish
