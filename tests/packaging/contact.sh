#!/usr/bin/env bash
# One contact address: the manual page the build made names it, with nothing
# left unfilled, and debian/control, debian/copyright, both change logs, the
# README and the administrator's README name the same one.
# Usage: contact.sh SOURCE_DIR MAN_PAGE CONTACT
. "$(dirname "$0")/common.sh"
source=$1 man_page=$2 contact=$3

address=$(grep -oE '<[^<>@ ]+@[^<>@ ]+\.[a-z]+>' <<<"$contact")
[ -n "$address" ] || fail "the contact '$contact' has no address"
left=$(grep -noE '@[A-Za-z_][A-Za-z0-9_]*@' "$man_page")
[ -z "$left" ] || fail "the manual page keeps what the build did not fill in: $left"
reporting=$(sed -n '/^\.SH REPORTING BUGS/,/^\.SH/p' "$man_page")
grep -qF "$contact" <<<"$reporting" || fail "the manual page's REPORTING BUGS does not name $contact"

expect_equal "debian/control's Maintainer" "$contact" "$(sed -n 's/^Maintainer: //p' "$source/debian/control")"
expect_equal "debian/copyright's Upstream-Contact" "$contact" \
    "$(sed -n 's/^Upstream-Contact: //p' "$source/debian/copyright")"
expect_equal "the names in debian/changelog" "$contact" \
    "$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$source/debian/changelog" | sort -u)"
expect_equal "the names in the spec's %changelog" "$contact" \
    "$(sed -n 's/^\* [A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-9]* [0-9]* \(.*>\) - .*/\1/p' \
        "$source/dist/rpm/morvane-pellwick.spec" | sort -u)"
grep -qF "${address:1:-1}" "$source/README.md" || fail "the README does not name ${address:1:-1}"
grep -qF "${address:1:-1}" "$source/dist/README.server.md" ||
    fail "the administrator's README (dist/README.server.md) does not name ${address:1:-1}"
finish
