#!/usr/bin/env bash
# The last line of `make check` names every skipped test, grouped by the
# reason it gave, from CTest's JUnit report: skips by exit status with a
# "skipped: " line, GoogleTest skips (which CTest counts as run), and skips
# with no reason of their own, each reason with its XML escapes undone once
# (an escaped "&lt;" stays "&lt;"); tests that ran are not named, even when their
# output speaks of skipping.
# Usage: skipped_tests.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
script=$1/scripts/skipped-tests
junit=$(mktemp)
trap 'rm -f "$junit"' EXIT

cat >"$junit" <<'T'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="7" failures="0" disabled="0" skipped="4">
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
	<testcase name="packaging.deb_install" classname="packaging.deb_install" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
		<system-out></system-out>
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
    "skipped tests (5): e2e.flows, e2e.concurrency [the simulated server needs root (mounts & accounts)]; Namespace.Proves [the tests themselves run inside a user namespace]; packaging.deb_install [Fixture dependency failed]; packaging.lint [the text &lt;tool&gt; stands for <tool> in XML]" \
    "$("$script" "$junit")"

sed -i -e '/status="notrun"/s//status="run"/' -e '/<skipped /d' -e '/\[  SKIPPED \]/d' "$junit"
expect_equal "a run without skips" "skipped tests: none" "$("$script" "$junit")"
finish
