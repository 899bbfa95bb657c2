#!/usr/bin/env bash
# lintian and rpmlint find no error and no warning in the packages.
# Usage: lint.sh PACKAGE_DIR
. "$(dirname "$0")/common.sh"
need lintian rpmlint
exec "$(dirname "$0")/../../scripts/lint-packages" "$1"
