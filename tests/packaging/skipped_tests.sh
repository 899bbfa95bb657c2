#!/usr/bin/env bash
# The last line of `make check` names every skipped test, grouped by the
# reason it gave, from CTest's JUnit report: skips by exit status with a
# "skipped: " line, GoogleTest skips (which CTest counts as run), and skips
# with no reason of their own, each reason with its XML escapes undone once
# (an escaped "&lt;" stays "&lt;"); tests that ran are not named, even when their
# output speaks of skipping. A set-up test that failed, or did not run for a
# file it requires, is named as failed, never as a skip, and the tests CTest
# did not run for want of it are named with the set-up they needed; a set-up
# not run for want of another is one of those, not a failure of its own.
# Usage: skipped_tests.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
script=$1/scripts/skipped-tests
junit=$(mktemp)
trap 'rm -f "$junit"' EXIT

cat >"$junit" <<'T'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="12" failures="1" disabled="0" skipped="8">
	<testcase name="e2e.flows" classname="e2e.flows" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>skipped: the simulated server needs root (mounts &amp; accounts)
</system-out>
	</testcase>
	<testcase name="Policy.Decides" classname="Policy.Decides" time="0.1" status="run">
		<system-out>[ RUN      ] Policy.Decides
skipped: this line is part of a passing test's output
[       OK ] Policy.Decides (0 ms)
</system-out>
	</testcase>
	<testcase name="Namespace.Proves" classname="Namespace.Proves" time="0.1" status="run">
		<system-out>[ RUN      ] Namespace.Proves
tests/core/user_namespace_test.cpp:84: Skipped
the tests themselves run
inside a user namespace

[  SKIPPED ] Namespace.Proves (0 ms)
</system-out>
	</testcase>
	<testcase name="e2e.concurrency" classname="e2e.concurrency" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>starting
skipped: the simulated server needs root (mounts &amp; accounts)
</system-out>
	</testcase>
	<testcase name="packaging.build_packages" classname="packaging.build_packages" time="0.1" status="fail">
		<failure message=""/>
		<system-out>dpkg-buildpackage failed
</system-out>
	</testcase>
	<testcase name="packaging.deb_install" classname="packaging.deb_install" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
		<system-out>Failed test dependencies: packaging.build_packages</system-out>
	</testcase>
	<testcase name="packaging.source_tarball" classname="packaging.source_tarball" time="0" status="notrun">
		<skipped message="Required Files Missing"/>
		<system-out>Unable to find required file: /build/morvane-pellwick.tar.gz</system-out>
	</testcase>
	<testcase name="packaging.package_reuse" classname="packaging.package_reuse" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
		<system-out>Failed test dependencies: packaging.build_packages packaging.source_tarball</system-out>
	</testcase>
	<testcase name="packaging.package_contents" classname="packaging.package_contents" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
		<system-out>Failed test dependencies: packaging.build_packages</system-out>
	</testcase>
	<testcase name="packaging.lintian" classname="packaging.lintian" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
		<system-out>Failed test dependencies: packaging.package_contents</system-out>
	</testcase>
	<testcase name="packaging.lint" classname="packaging.lint" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>skipped: the text &amp;lt;tool&amp;gt; stands for &lt;tool&gt; in XML
</system-out>
	</testcase>
	<testcase name="unit.passes" classname="unit.passes" time="0.1" status="run">
		<system-out>fine
</system-out>
	</testcase>
</testsuite>
T
expect_equal "the skipped tests' line" \
    "skipped tests (4): e2e.flows, e2e.concurrency [the simulated server needs root (mounts & accounts)]; Namespace.Proves [the tests themselves run inside a user namespace]; packaging.lint [the text &lt;tool&gt; stands for <tool> in XML]; failed set-up tests (2): packaging.build_packages, packaging.source_tarball; not run as their set-up failed (4): packaging.deb_install, packaging.package_contents [packaging.build_packages]; packaging.package_reuse [packaging.build_packages, packaging.source_tarball]; packaging.lintian [packaging.package_contents]" \
    "$("$script" "$junit")"

sed -i -e '/status="notrun"/s//status="run"/' -e '/<skipped /d' -e '/\[  SKIPPED \]/d' "$junit"
expect_equal "a run without skips" "skipped tests: none" "$("$script" "$junit")"
finish
