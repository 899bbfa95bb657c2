# shellcheck shell=bash
# Helpers of the end-to-end scripts: the program's outputs and log are
# compared whole, as text, after their times are normalised.

. "$(dirname "${BASH_SOURCE[0]}")/simserver.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../common/assert.sh"

# Skips the script unless strace can trace here; `what` says what the
# script needs it for ("delay", "tamper with").
e2e_need_strace() {
    if ! command -v strace >/dev/null; then
        echo "skipped: strace is not installed (Debian package strace)" >&2
        exit "$SIM_SKIP"
    fi
    if ! strace -f -qqq -o /dev/null true 2>/dev/null; then
        echo "skipped: this machine does not allow ptrace, so strace cannot $1 system calls" >&2
        exit "$SIM_SKIP"
    fi
}

# e2e_start PROGRAM FAKES_DIR: enters a fresh simulated server.
e2e_start() {
    SIM_BINARY=$1
    SIM_FAKES=$2
    sim_enter "$@"
    e2e_setup
}

# What a fake's snippet runs to record its own process in a file: its id
# and its start (field 22 of /proc/PID/stat; the fakes' names hold no
# spaces), which e2e_gone checks.
# shellcheck disable=SC2016,SC2034  # expanded by the fake's shell
E2E_RECORD_SELF='echo $$ $(cut -d" " -f22 /proc/$$/stat)'

# e2e_gone FILE: whether the process FILE records has ended. An id alone
# may name another process by the time a case looks: where thousands of
# processes start and end (other suites' beside), ids come round again
# within a run. The one that has the id must also have the start.
e2e_gone() {
    local pid start
    read -r pid start <"$1" || return 1
    [ -n "$start" ] && [ "$(cut -d' ' -f22 "/proc/$pid/stat" 2>/dev/null)" != "$start" ]
}

# e2e_private_uids: sets E2E_UIDS to the first of 100 uids that no other
# running suite's script is given. The simulated server has no process
# namespace of its own, so a script that counts or ends processes by uid, or
# puts a process limit on one, must not meet another checkout's runs there.
# The block is held by a lock for as long as the script or anything it left
# holding the lock runs; the uids have no accounts on the machine. The locks
# are in E2E_UIDS_LOCKS (a test of this gives its own).
e2e_private_uids() {
    local dir=${E2E_UIDS_LOCKS:-/run/morvane-pellwick-tests} block
    mkdir -m 0700 "$dir" 2>/dev/null || [ -d "$dir" ] || {
        echo "set-up: cannot make $dir" >&2
        exit 1
    }
    for ((block = 0; block < 1000; block++)); do
        exec {E2E_UIDS_LOCK}>>"$dir/uids.$block"
        if flock -n "$E2E_UIDS_LOCK"; then
            # shellcheck disable=SC2034  # read by the scripts that source this
            E2E_UIDS=$((2000000000 + block * 100))
            return 0
        fi
        exec {E2E_UIDS_LOCK}>&-
    done
    echo "set-up: every block of test uids is taken" >&2
    exit 1
}

# e2e_in_call PID CALL: whether process PID sits in that system call now
# (write: 1 on x86-64, 64 on arm64; ftruncate: 77, 46). Shell built-ins
# only, so that a busy machine does not make the look outlast a hold.
e2e_in_call() {
    local number=
    read -r number _ 2>/dev/null <"/proc/$1/syscall"
    case $2:$number in
    write:1 | write:64 | ftruncate:77 | ftruncate:46) return 0 ;;
    esac
    return 1
}

# wait_for_call CALL [LOG_SIZE]: sets HELD to the pid of the held run's
# program (the child of strace, whose pid is STRACE) once it sits in CALL,
# with the log (LOG) at LOG_SIZE bytes if given; empty if it ended, or was
# not there within 30 seconds.
wait_for_call() {
    local until=$((SECONDS + 30))
    HELD=
    while [ "$SECONDS" -lt "$until" ]; do
        # Ended without sitting there: nothing to wait for.
        kill -0 "$STRACE" 2>/dev/null || break
        [ -n "$HELD" ] || HELD=$(pgrep -P "$STRACE")
        if [ -n "$HELD" ] && e2e_in_call "$HELD" "$1" &&
            { [ -z "${2:-}" ] || [ "$(stat -c %s "$LOG")" = "$2" ]; }; then
            return
        fi
        sleep 0.05
    done
    HELD=
}

# e2e_small_disk KIB: a file system of KIB KiB of its own over /var/log, for
# cases that fill it (e2e_fill_disk) and make room again (e2e_free_disk);
# tmpfs hands out room a page at a time, so a write that needs a page more
# than is left takes only what fits in the log's last page. The kelpfs
# fakes' call log is kept outside it, so that a full disk fails no command.
# e2e_whole_disk puts the simulated server's /var/log back.
e2e_small_disk() {
    mount -t tmpfs -o "size=${1}k,mode=0755" small /var/log ||
        fail "fixture: cannot mount a small file system over /var/log"
    : >"$SIM_SCRATCH/kelpfs-calls.log"
    chmod 0666 "$SIM_SCRATCH/kelpfs-calls.log"
    ln -s "$SIM_SCRATCH/kelpfs-calls.log" /var/log/kelpfs-calls.log
}
e2e_fill_disk() {
    cat /dev/zero >/var/log/.filler 2>/dev/null
    [ "$(stat -f -c %a /var/log)" = 0 ] || fail "fixture: /var/log is not full"
}
e2e_free_disk() { rm -f /var/log/.filler; }
e2e_whole_disk() { umount /var/log; }

# A case whose window a busy machine kept its runs out of has tested nothing
# yet: it says so with `missed` and is tried again, up to ATTEMPTS times, and
# fails its set-up only when no attempt made its window. What it finds wrong
# in an attempt fails at once, window or not.
ATTEMPTS=${ATTEMPTS:-4}
missed() { MISSED+=("$*"); }
attempt() { # attempt TITLE FUNCTION
    local i
    case_ "$1"
    for ((i = 1; i <= ATTEMPTS; i++)); do
        MISSED=()
        "$2"
        ((${#MISSED[@]} == 0)) && return
        echo "note: $1: attempt $i made no window: ${MISSED[*]}" >&2
    done
    fail "fixture: no attempt of $ATTEMPTS made its window: ${MISSED[*]}"
}

# Once inside: the server's set-up and the files the checks capture into,
# which vanish with the simulated server.
e2e_setup() {
    sim_setup
    E2E_OUT=$(mktemp -p "$SIM_SCRATCH")
    E2E_ERR=$(mktemp -p "$SIM_SCRATCH")
}

# run UID ARGS...: runs the program as UID, capturing stdout, stderr, status.
run() {
    local uid=$1
    shift
    sim_as "$uid" morvane-pellwick "$@" >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
}

expect_status() { [ "$E2E_STATUS" = "$1" ] || fail "status $E2E_STATUS, expected $1"; }

# expect_text NAME ACTUAL_FILE: compares with the expected text on stdin.
expect_text() { expect_equal "$1" "$(cat)" "$(sim_normalise <"$2")"; }

expect_stdout() { expect_text stdout "$E2E_OUT"; }
expect_stderr() { expect_text stderr "$E2E_ERR"; }
expect_log() { expect_text log /var/log/zun-stats3.log; }
expect_kelpfs_calls() { expect_text "kelpfs calls" /var/log/kelpfs-calls.log; }

# Forget the log lines and kelpfs calls of earlier cases.
reset_logs() {
    : >/var/log/zun-stats3.log
    : >/var/log/kelpfs-calls.log
}

# log_of_earlier_runs BYTES: the log holds whole lines of an earlier run's
# events, BYTES in all (the last line padded to fit), writable by everyone.
log_of_earlier_runs() {
    local log=/var/log/zun-stats3.log size
    for _ in $(seq 35); do
        echo "2025-03-01T10:20:30.123456Z  INFO an earlier run's event"
    done >"$log"
    size=$(stat -c %s "$log")
    head -c $(($1 - 1 - size)) /dev/zero | tr '\0' x >>"$log"
    echo >>"$log"
    chmod 0666 "$log"
}
