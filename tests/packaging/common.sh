# shellcheck shell=bash
# Shared by the packaging tests.

. "$(dirname "${BASH_SOURCE[0]}")/../common/assert.sh"

# need TOOL...: skips the test (status 77) unless every tool is there.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            {
                echo "skipped: '$tool' is not installed (make check installs it)" >&2
                exit 77
            }
    done
}

# use_fake_accounts NSS_WRAPPER_LIBRARY: the programs this test starts see the
# fixture accounts/passwd as the whole account database; skips the test when
# the library is not there.
use_fake_accounts() {
    [[ -n "$1" && -r "$1" ]] ||
        {
            echo "skipped: nss_wrapper is not installed (make check installs it)" >&2
            exit 77
        }
    local fixtures
    fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/accounts" && pwd)
    export LD_PRELOAD=$1 NSS_WRAPPER_PASSWD=$fixtures/passwd NSS_WRAPPER_GROUP=$fixtures/group
}

# packages_in DIR: skips the test (status 77) when DIR holds no packages,
# which happens only when the test that builds them was skipped.
packages_in() {
    compgen -G "$1/*.deb" >/dev/null ||
        {
            echo "skipped: no packages in $1 (building them was skipped)" >&2
            exit 77
        }
}
