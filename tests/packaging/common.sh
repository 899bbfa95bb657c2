# Shared by the packaging tests.

# need TOOL...: skips the test (status 77) unless every tool is there.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "skipped: '$tool' is not installed (make check installs it)" >&2; exit 77; }
    done
}

FAILURES=0
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    if [ "$2" != "$3" ]; then
        fail "$1 differs"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
    fi
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES failure(s)" >&2
        exit 1
    fi
    echo "all checks passed"
}
