# shellcheck shell=bash
# Simulated hosting server, sourced by the end-to-end tests and the demo.
#
# Inside a private mount namespace it lays writable overlays over /usr and
# /etc and fresh tmpfs over /var/log and /home, then installs the program, the
# fake outside programs and test accounts at the paths the program really
# uses. Everything vanishes with the namespace; the machine is not changed.
#
# Usage: set SIM_BINARY and SIM_FAKES, source this file, call sim_enter "$@"
# first thing (it re-executes the calling script inside the namespace), then
# sim_setup.

SIM_SKIP=77

sim_enter() {
    if [ -n "${SIM_INSIDE:-}" ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the simulated server needs root (private mount namespace, overlay mounts, test accounts)" >&2
        exit "$SIM_SKIP"
    fi
    if [ "$(readlink -f /sbin)" != /usr/sbin ]; then
        echo "skipped: the simulated server needs a merged /usr (/sbin a link to usr/sbin)" >&2
        exit "$SIM_SKIP"
    fi
    local said
    if ! said=$(unshare --mount --propagation unchanged true 2>&1); then
        echo "skipped: this machine does not allow mount namespaces ($said)" >&2
        exit "$SIM_SKIP"
    fi
    # Making the namespace's mounts private starts at /, which must be a
    # mount point: in a chroot it often is not.
    if ! said=$(unshare --mount --propagation private true 2>&1); then
        if ! mountpoint -q /; then
            echo "skipped: / is not a mount point (a chroot? bind-mount its root on itself), so the simulated server's mounts cannot be made private ($said)" >&2
        else
            echo "skipped: this machine does not let a mount namespace make its mounts private ($said)" >&2
        fi
        exit "$SIM_SKIP"
    fi
    # The scratch directory is made out here so that it can be removed once
    # the namespace, and the tmpfs mounted on it there, are gone.
    local scratch status
    scratch=$(mktemp -d)
    SIM_INSIDE=1 SIM_SCRATCH=$scratch unshare --mount --propagation private -- "$BASH" "$0" "$@"
    status=$?
    rmdir "$scratch"
    exit "$status"
}

sim_setup() {
    # Stops at the first failure, and leaves `set -e` as the caller had it.
    local caller_errexit=+e
    [[ $- == *e* ]] && caller_errexit=-e
    set -e
    sim_mount -t tmpfs -o mode=0755 simserver "$SIM_SCRATCH"
    sim_overlay /usr
    sim_overlay /etc
    sim_mount -t tmpfs -o mode=0755 simserver /var/log
    sim_mount -t tmpfs -o mode=0755 simserver /home
    : >/var/log/kelpfs-calls.log
    chmod 0666 /var/log/kelpfs-calls.log

    # An empty SIM_BINARY leaves installing the program to the caller.
    if [ -n "$SIM_BINARY" ]; then
        install -m 0755 "$SIM_BINARY" /usr/bin/morvane-pellwick
    fi
    install -D -m 0755 "$SIM_FAKES/zunstats-cpapi-helper" /usr/share/zun-stats3/scripts/zunstats-cpapi-helper
    install -D -m 0755 "$SIM_FAKES/zun_stats_configs_reader" /usr/share/zun-stats/zun_stats_configs_reader
    # The program runs /sbin/kelpfs_enter_user. On a merged-/usr system /sbin
    # is a link to usr/sbin, so the overlay over /usr holds it; only /usr and
    # /etc are overlaid, and sim_enter refuses a machine where /sbin is not
    # that link rather than write to its real /sbin.
    install -D -m 0755 "$SIM_FAKES/kelpfs_enter_user" /usr/sbin/kelpfs_enter_user
    install -D -m 0755 "$SIM_FAKES/kelpfs_enter" /usr/bin/kelpfs_enter

    mkdir -p /etc/zunstats-fake/panel /etc/zunstats-fake/reader /etc/zunstats-fake/kelpfs
    mkdir -p /etc/sysconfig/zunstats.config/resellers.d
    echo true >/etc/zunstats-fake/panel/feature-ZUN
    : >/etc/zunstats-fake/panel/resellers
    echo '["admin"]' >/etc/zunstats-fake/panel/admins
    rm -f /var/log/zun-stats3.log
    set "$caller_errexit"
}

# sim_overlay DIR: DIR becomes writable; what is written lands in
# $SIM_SCRATCH/<name>-upper (DIR's path with "/" turned into "_").
sim_overlay() {
    local name
    name=$(printf '%s' "${1#/}" | tr / _)
    mkdir -p "$SIM_SCRATCH/$name-upper" "$SIM_SCRATCH/$name-work"
    sim_mount -t overlay simserver \
        -o "lowerdir=$1,upperdir=$SIM_SCRATCH/$name-upper,workdir=$SIM_SCRATCH/$name-work" "$1"
}

# sim_mount ARGS...: mount ARGS; where the machine refuses (no overlay file
# system, mounts not allowed), the script is skipped in mount's own words.
sim_mount() {
    local said
    said=$(mount "$@" 2>&1) && return 0
    echo "skipped: the simulated server cannot mount here (${said%%$'\n'*})" >&2
    exit "$SIM_SKIP"
}

# sim_account NAME UID [RESELLER]: a hosting account with its home directory,
# owned by the control panel's RESELLER (default: the administrator "admin").
sim_account() {
    local name=$1 uid=$2 reseller=${3:-admin}
    echo "$name:x:$uid:$uid::/home/$name:/bin/sh" >>/etc/passwd
    echo "$name:x:$uid:" >>/etc/group
    mkdir -p "/home/$name"
    chown "$uid:$uid" "/home/$name"
    echo "$uid $reseller" >>/etc/zunstats-fake/panel/resellers
}

sim_admin_settings() { printf '%s\n' "$@" >/etc/sysconfig/zunstats.config/Pellwick.cfg; }
sim_reseller_settings() {
    local reseller=$1
    shift
    printf '%s\n' "$@" >"/etc/sysconfig/zunstats.config/resellers.d/${reseller}_Pellwick.cfg"
}
sim_reader_reply() { printf '%s\n' "$2" >"/etc/zunstats-fake/reader/$1"; }

# sim_wrap PROGRAM [LINE...]: PROGRAM becomes a shell script that runs the
# LINEs (without any, the script read from stdin), then the program it was,
# kept beside it as PROGRAM.orig. Wrapping it again replaces the script
# only; sim_unwrap PROGRAM puts the program back.
sim_wrap() {
    local program=$1
    shift
    [ -e "$program.orig" ] || mv "$program" "$program.orig"
    {
        echo '#!/bin/sh'
        if [ "$#" -gt 0 ]; then printf '%s\n' "$@"; else cat; fi
        echo 'exec "$0.orig" "$@"'
    } >"$program"
    chmod 0755 "$program"
}

sim_unwrap() { mv "$1.orig" "$1"; }

# Empty when root may make a user namespace here, as the cases of a program
# run inside a container do; else the reason, for a note that they are
# skipped.
sim_user_namespace_refusal() {
    local said
    said=$(unshare --user --map-root-user true 2>&1) && return 0
    echo "this machine does not allow user namespaces (${said:-unshare --user failed})"
}

# Run the program as the account with the given uid (0: root).
sim_as() {
    local uid=$1
    shift
    if [ "$uid" -eq 0 ]; then
        "$@"
    else
        setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
    fi
}

# Log lines and answers with their times replaced, for comparing as text.
sim_normalise() {
    sed -E -e 's/"timestamp":[0-9]+/"timestamp":T/' \
        -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z/TIME/'
}
