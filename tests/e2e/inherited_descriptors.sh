#!/usr/bin/env bash
# Descriptors the caller leaves open without close-on-exec never reach an
# outside program: each one the program starts receives 0, 1 and 2 only.
# Usage: inherited_descriptors.sh PROGRAM FAKES [spawn-fallback]
# With spawn-fallback, PROGRAM is the build that marks its descriptors
# close-on-exec before each spawn, and the script checks that it does so.
. "$(dirname "$0")/lib.sh"
fallback=false
[ "${3:-}" = spawn-fallback ] && fallback=true
old_kernel=false
[ -n "${PELLWICK_E2E_OLD_KERNEL:-}" ] && old_kernel=true
e2e_start "$@"

sim_account alice 1001 admin
sim_reader_reply 1001 '{"notification_allowed":true}'

# Every outside program is wrapped: the wrapper lists the descriptors it
# hands on (those ls inherits: its own handle on the directory aside, what the
# real program would get), then runs the real program.
FDS=/var/log/outside-fds.log
: >"$FDS"
chmod 0666 "$FDS"
for program in /usr/share/zun-stats3/scripts/zunstats-cpapi-helper \
    /usr/share/zun-stats/zun_stats_configs_reader /usr/sbin/kelpfs_enter_user /usr/bin/kelpfs_enter; do
    sim_wrap "$program" <<WRAPPER
ls -l /proc/self/fd | awk 'NF > 3 { print "${program##*/}", \$(NF - 2), \$NF }' >>$FDS
WRAPPER
done

# Left open by the caller, without close-on-exec: a low number and one far
# above any the program opens itself.
ulimit -n 4096 2>/dev/null || true
high=1000
[ "$(ulimit -n)" -gt "$high" ] || high=$(($(ulimit -n) - 1))
STRAY=/var/log/caller-stray
: >"$STRAY"
eval "exec 7<\"$STRAY\" $high>>\"$STRAY\""

case_ "the wrappers see what they inherit"
/usr/bin/kelpfs_enter true
if ! grep -q " 7 $STRAY\$" "$FDS" || ! grep -q " $high $STRAY\$" "$FDS"; then
    fail "a wrapper started directly did not list the caller's descriptors: $(cat "$FDS")"
fi
: >"$FDS"

case_ "a descriptor the caller left open without close-on-exec never reaches a helper"
# uid|arguments|the outside programs the run starts
while IFS='|' read -r uid args programs; do
    : >"$FDS"
    # shellcheck disable=SC2086
    run "$uid" $args
    case_ "uid $uid, $args"
    expect_status 0
    grep -q '"result":"success"' "$E2E_OUT" || fail "answer: $(cat "$E2E_OUT")"
    started=$(awk '{ print $1 }' "$FDS" | sort -u | paste -sd' ')
    [ "$started" = "$programs" ] || fail "started '$started', expected '$programs'"
    extra=$(awk '$2 > 2 && $3 !~ /^\/proc\/[0-9]+\/fd$/' "$FDS")
    [ -z "$extra" ] || fail "an outside program received more than 0, 1 and 2:
$extra"
done <<'CASES'
0|--json --id 1001|zunstats-cpapi-helper
0|--json --id 1001 --notifyUser false|kelpfs_enter_user zunstats-cpapi-helper
1001|--json|zun_stats_configs_reader zunstats-cpapi-helper
1001|--json --notifyUser true|kelpfs_enter zunstats-cpapi-helper
CASES

if $fallback; then
    case_ "the fallback marks every descriptor above 2 close-on-exec before each spawn"
    if objdump -T "$(command -v morvane-pellwick)" | grep -q posix_spawn_file_actions_addclosefrom_np; then
        fail "the fallback build closes descriptors through the C library"
    fi
    if command -v strace >/dev/null && strace -f -qqq -o /dev/null true 2>/dev/null; then
        trace=$(mktemp)
        strace -qqq -e trace=close_range,openat -o "$trace" morvane-pellwick --json --id 1001 >"$E2E_OUT"
        grep -q '^close_range(3, 4294967295, CLOSE_RANGE_CLOEXEC)' "$trace" ||
            fail "no close_range marking descriptors 3 and up: $(cat "$trace")"
        # Where the kernel refuses that, the walk of the fd directory does it.
        if $old_kernel; then
            grep -q '^openat(.*"/proc/self/fd"' "$trace" || fail "no walk of /proc/self/fd: $(cat "$trace")"
        fi
        rm -f "$trace"
    fi
fi

if $old_kernel; then
    case_ "without /proc an old kernel leaves no way to close descriptors: nothing is started"
    : >"$FDS"
    sim_as 0 unshare --mount --propagation private -- \
        sh -c 'mount -t tmpfs none /proc && exec "$@"' sh morvane-pellwick --json --id 1001 >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
    expect_status 0
    expect_stdout <<'T'
Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info
T
    [ ! -s "$FDS" ] || fail "an outside program started: $(cat "$FDS")"
fi

eval "exec 7<&- $high>&-"
finish
