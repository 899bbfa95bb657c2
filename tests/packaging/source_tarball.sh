#!/usr/bin/env bash
# `make dist` gives a tarball of exactly the tracked files, in sorted order,
# owned by root, every time the last commit's, with its SHA-256 beside it;
# made twice, under different umasks, it is the same bytes, and mode 0644.
# Usage: source_tarball.sh SOURCE_DIR VERSION
. "$(dirname "$0")/common.sh"
source=$1 version=$2
need git sha256sum
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    {
        echo "skipped: $source is not a git checkout" >&2
        exit 77
    }
export LC_ALL=C
name=morvane-pellwick-$version

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
tarball=$( (umask 022 && "$source/scripts/dist" "$out/a") 2>/dev/null) || fail "make dist failed"
expect_equal "tarball path" "$out/a/$name.tar.gz" "$tarball"
(umask 077 && "$source/scripts/dist" "$out/b") >/dev/null 2>&1 || fail "make dist failed under umask 077"
(umask 0002 && "$source/scripts/dist" "$out/c") >/dev/null 2>&1 || fail "make dist failed under umask 0002"
cmp -s "$out/a/$name.tar.gz" "$out/b/$name.tar.gz" || fail "two tarballs of the same tree differ"
# rpmbuild -ta passes the tarball's own mode on to the source .rpm.
expect_equal "the tarballs' modes under umask 022, 077, 0002" "644 644 644" \
    "$(stat -c %a "$out"/[abc]/"$name.tar.gz" | paste -sd ' ')"
(cd "$out/a" && sha256sum --quiet -c "$name.tar.gz.sha256") || fail "the SHA-256 beside it does not match"

listing=$(tar -tzvf "$tarball" --numeric-owner --full-time)
files=$(tar -tzf "$tarball" | grep -v '/$')
expect_equal "files in the tarball" "$(git -C "$source" ls-files | sed "s|^|$name/|")" "$files"
expect_equal "order of the names" "$(sort <<<"$files")" "$files"
grep -v "^$name/" <<<"$(tar -tzf "$tarball")" && fail "names outside $name/"
expect_equal "owners" "0/0" "$(awk '{ print $2 }' <<<"$listing" | sort -u)"
# debian/ holds a link to the log rotation file of dist/.
expect_equal "modes" "-rw-r--r-- -rwxr-xr-x drwxr-xr-x lrwxrwxrwx" \
    "$(awk '{ print $1 }' <<<"$listing" | sort -u | paste -sd ' ')"
last=$(date -u -d "@$(git -C "$source" log -1 --format=%ct)" '+%Y-%m-%d %H:%M:%S')
expect_equal "times" "$last" "$(TZ=UTC tar -tzvf "$tarball" --full-time | awk '{ print $4, $5 }' | sort -u)"
finish
