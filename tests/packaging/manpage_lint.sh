#!/usr/bin/env bash
# The manual page lints clean with both man page tool chains, down to style
# remarks.
# Usage: manpage_lint.sh MANPAGE
. "$(dirname "$0")/common.sh"
page=$1
need mandoc groff

out=$(mandoc -T lint -W style "$page" 2>&1) || fail "mandoc -T lint failed"
expect_equal "mandoc -T lint -W style" "" "$out"
out=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed"
expect_equal "groff -ww -z -man" "" "$out"
finish
