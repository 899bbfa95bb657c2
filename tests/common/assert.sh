# shellcheck shell=bash
# The checks of the end-to-end and packaging scripts: a failed check says
# what differs, under the name of the case it belongs to, and is counted;
# finish ends the script failed if any check failed.

TEST_CASE=
TEST_FAILURES=0

# case_ NAME: the checks that follow belong to the case NAME.
case_() { TEST_CASE=$1; }

fail() {
    echo "FAIL: ${TEST_CASE:+$TEST_CASE: }$*" >&2
    TEST_FAILURES=$((TEST_FAILURES + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    if [ "$2" != "$3" ]; then
        fail "$1 differs"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
    fi
}

finish() {
    if [ "$TEST_FAILURES" -ne 0 ]; then
        echo "$TEST_FAILURES failure(s)" >&2
        exit 1
    fi
    echo "all checks passed"
}
