#!/usr/bin/env bash
# scripts/package builds where no other user can reach: a directory or lock
# another user planted at the path rpm's build steps name is neither used nor
# waited for, an ordinary user's build works after root's, and both give the
# same bytes. A tiny package (tiny/) stands in for the program, so the whole
# build takes seconds. Needs root; everything happens in a private mount
# namespace with its own /var/tmp.
# Usage: package_build_dir.sh SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$(realpath "$1")
need rpmbuild dpkg-buildpackage dh unshare setpriv flock
[ "$(id -u)" -eq 0 ] || {
    echo "skipped: needs root, to act as two users" >&2
    exit 77
}
if [ -z "${PACKAGE_BUILD_DIR_INSIDE:-}" ]; then
    unshare --mount --propagation private true 2>/dev/null ||
        {
            echo "skipped: this machine does not allow private mount namespaces" >&2
            exit 77
        }
    PACKAGE_BUILD_DIR_INSIDE=1 exec unshare --mount --propagation private -- "$BASH" "$0" "$@"
fi
mount -t tmpfs -o mode=1777 package-build-dir /var/tmp
setpriv --reuid=nobody --regid=nogroup --clear-groups unshare --mount --map-root-user true 2>/dev/null ||
    {
        echo "skipped: an ordinary user may not have a user namespace here" >&2
        exit 77
    }
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$@"; }

# What the builds see: the script and the address it reads, and the tarball,
# all readable by the ordinary user.
work=$(mktemp -d)
trap 'kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/tree/scripts" "$work/tree/debian" "$work/tmp-user"
cp "$source/scripts/package" "$work/tree/scripts/"
cp "$source/debian/control" "$work/tree/debian/"
chown nobody "$work/tmp-user"
# The spec is kept under another name, so that rpmbuild -ta finds only the
# real one in the project's own tarball.
tar -czf "$work/tiny-1.0.tar.gz" -C "$(dirname "$0")/tiny" --owner=0 --group=0 \
    --transform 's|^\./spec$|./tiny.spec|' --transform 's|^\.|tiny-1.0|' .

top=/var/tmp/morvane-pellwick-rpmbuild
build() { # OUT_DIR: the packages of the tiny tarball, built by whoever calls
    timeout 300 "$work/tree/scripts/package" "$work/tiny-1.0.tar.gz" "$1" >"$1.log" 2>&1
}

# Another user owns the path rpm builds at and holds the old lock beside it.
mkdir -m 0777 "$top"
touch "$top/planted" "$top.lock"
chmod 0666 "$top.lock"
chown -R nobody "$top" "$top.lock"
# The lock is held by the sleep itself, so that killing it lets go and leaves
# nothing behind holding the test's output.
# A simple command, not as_user, so that $! is the process that becomes it.
setpriv --reuid=nobody --regid=nogroup --clear-groups \
    bash -c 'exec 9<"$1" && flock 9 && exec sleep 600' holder "$top.lock" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do
    flock -n "$top.lock" true || break
    sleep 0.1
done
flock -n "$top.lock" true && fail "fixture: the other user did not take the old lock"
build "$work/root" ||
    fail "root's build with another user's directory and lock there ended with status $? (124: it waited 300 s): $(tail -n 5 "$work/root.log")"
expect_equal "the other user's directory after root's build" "planted" "$(ls -A "$top")"

# Root's earlier build left its directory and lock: the ordinary user builds.
kill "$holder"
rm -rf "$top" "$top.lock"
mkdir -m 0755 "$top"
touch "$top.lock"
(umask 0002 && as_user env TMPDIR="$work/tmp-user" timeout 300 "$work/tree/scripts/package" \
    "$work/tiny-1.0.tar.gz" "$work/tmp-user/out" >"$work/tmp-user/out.log" 2>&1) ||
    fail "the ordinary user's build after root's: $(tail -n 5 "$work/tmp-user/out.log")"

for package in "$work"/root/*.rpm "$work"/root/*.deb; do
    name=$(basename "$package")
    cmp -s "$package" "$work/tmp-user/out/$name" || fail "$name differs between root's and the user's build"
done
[ "$(find "$work/root" -name '*.rpm' -o -name '*.deb' | wc -l)" = 3 ] ||
    fail "root's build made: $(ls "$work/root")"
# The source .rpm names the build directory as it always did, so that it
# stays the same whoever builds it.
rpm -qp --qf '%{SPEC}' "$work"/root/*.src.rpm 2>/dev/null | grep -q "cd '$top/BUILD'" ||
    fail "the spec the source .rpm records does not build in $top/BUILD"
finish
