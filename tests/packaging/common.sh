# shellcheck shell=bash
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

# use_fake_accounts NSS_WRAPPER_LIBRARY: the programs this test starts see the
# fixture accounts/passwd as the whole account database; skips the test when
# the library is not there.
use_fake_accounts() {
    [[ -n "$1" && -r "$1" ]] ||
        { echo "skipped: nss_wrapper is not installed (make check installs it)" >&2; exit 77; }
    local fixtures
    fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/accounts" && pwd)
    export LD_PRELOAD=$1 NSS_WRAPPER_PASSWD=$fixtures/passwd NSS_WRAPPER_GROUP=$fixtures/group
}

# packages_in DIR: skips the test (status 77) when DIR holds no packages,
# which happens only when the test that builds them was skipped.
packages_in() {
    compgen -G "$1/*.deb" >/dev/null ||
        { echo "skipped: no packages in $1 (building them was skipped)" >&2; exit 77; }
}
