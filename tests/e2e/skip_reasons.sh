#!/usr/bin/env bash
# Where a machine lacks what a test needs, the test says what is missing and
# skips rather than fails: in a chroot whose / is not a mount point the
# simulated server is refused for that reason (and runs once the root is
# bind-mounted on itself), and where mounts are refused it says so; where
# user namespaces are refused, the cases of a
# program run inside a container are skipped with that reason, the scripts'
# other cases still pass, and the demo says why it leaves that step out.
# Usage: skip_reasons.sh PROGRAM FAKES_DIR SOURCE_DIR
program=$1
fakes=$2
source=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: building a chroot needs root" >&2
    exit 77
fi
if ! said=$(unshare --mount --propagation private true 2>&1); then
    echo "skipped: this machine does not let a mount namespace make its mounts private ($said)" >&2
    exit 77
fi

. "$(dirname "$0")/../common/assert.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
err=$work/err

# A script that enters the simulated server and says so.
cat >"$work/enters.sh" <<T
. "$source/tests/e2e/lib.sh"
e2e_start "$program" "$fakes"
echo "inside the simulated server"
T

# in_chroot SELF_BOUND COMMAND...: runs COMMAND in a new root made of this
# one's top-level directories, in a mount namespace of its own. The new root
# is a plain directory, not a mount point, unless SELF_BOUND is "bound".
in_chroot() {
    local bound=$1
    shift
    unshare --mount --propagation private -- bash -c '
        root=$1/chroot-$2 bound=$2
        shift 2
        mkdir "$root" && mount -t tmpfs chroot-test "$root" && mkdir "$root/new"
        root=$root/new
        [ "$bound" = bound ] && mount --bind "$root" "$root"
        for entry in /*; do
            if [ -L "$entry" ]; then
                cp -P "$entry" "$root/"
            elif [ -d "$entry" ]; then
                mkdir "$root$entry" && mount --rbind "$entry" "$root$entry"
            fi
        done
        exec chroot "$root" "$@"' in-chroot "$work" "$bound" "$@"
}

# In the chroot's mount namespace the test's own temporary directory holds
# the new root; the chroot sees the machine's /tmp, and so this directory.
in_chroot plain bash "$work/enters.sh" >"$out" 2>"$err"
status=$?
[ "$status" = 77 ] || fail "a chroot whose / is not a mount point: status $status, expected 77: $(cat "$err")"
grep -q '^skipped: / is not a mount point' "$err" ||
    fail "a chroot whose / is not a mount point: the reason given: $(cat "$err")"
in_chroot bound bash "$work/enters.sh" >"$out" 2>"$err"
status=$?
if ! { [ "$status" = 0 ] && grep -qx "inside the simulated server" "$out"; }; then
    fail "a chroot bind-mounted on itself: status $status, $(cat "$out" "$err")"
fi

# A machine that refuses the mounts the simulated server makes.
if strace -f -qqq -o /dev/null true 2>/dev/null; then
    strace -f -qqq -o /dev/null -P /usr -e trace=mount -e inject=mount:error=EPERM bash "$work/enters.sh" \
        >"$out" 2>"$err"
    status=$?
    if ! { [ "$status" = 77 ] &&
        grep -q '^skipped: the simulated server cannot mount here (mount: .*)$' "$err"; }; then
        fail "mounts refused: status $status, $(cat "$out" "$err")"
    fi
else
    echo "skipped here: mounts refused: strace cannot tamper with system calls on this machine" >&2
fi

# A machine that refuses user namespaces, as unshare reports it there; every
# other use of unshare goes through.
mkdir "$work/bin"
cat >"$work/bin/unshare" <<'T'
#!/bin/sh
for argument; do
    case $argument in
    --user | -U | -r | --map-root-user)
        echo "unshare: unshare failed: Operation not permitted" >&2
        exit 1
        ;;
    --) break ;;
    esac
done
exec /usr/bin/unshare "$@"
T
chmod 0755 "$work/bin/unshare"
REFUSED="this machine does not allow user namespaces (unshare: unshare failed: Operation not permitted)"
for script in output_and_startup documented_answers; do
    PATH=$work/bin:$PATH bash "$source/tests/e2e/$script.sh" "$program" "$fakes" >"$out" 2>"$err"
    status=$?
    [ "$status" = 0 ] || fail "$script without user namespaces: status $status: $(grep -e FAIL -e skipped "$err")"
    grep -q "^skipped here: .*: $REFUSED\$" "$err" ||
        fail "$script without user namespaces does not say what it skipped: $(grep -e FAIL -e skipped "$err")"
done
PATH=$work/bin:$PATH bash "$source/scripts/demo" "$program" >"$out" 2>&1
grep -qx "(root inside a container is not shown: $REFUSED)" "$out" ||
    fail "the demo without user namespaces: $(grep -i -e unshare -e container "$out")"

finish
