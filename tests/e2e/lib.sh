# shellcheck shell=bash
# Small assertion helpers for the end-to-end scripts: outputs are compared
# whole, as text, after their times are normalised.

. "$(dirname "${BASH_SOURCE[0]}")/simserver.sh"

# e2e_start PROGRAM FAKES_DIR: enters a fresh simulated server.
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

e2e_start() {
    SIM_BINARY=$1
    SIM_FAKES=$2
    sim_enter "$@"
    e2e_setup
}

# Once inside: the server's set-up and the files the checks capture into.
e2e_setup() {
    sim_setup
    E2E_FAILURES=0
    E2E_OUT=$(mktemp)
    E2E_ERR=$(mktemp)
}

# run UID ARGS...: runs the program as UID, capturing stdout, stderr, status.
run() {
    local uid=$1
    shift
    sim_as "$uid" morvane-pellwick "$@" >"$E2E_OUT" 2>"$E2E_ERR"
    E2E_STATUS=$?
}

fail() {
    echo "FAIL: $E2E_CASE: $*" >&2
    E2E_FAILURES=$((E2E_FAILURES + 1))
}

case_() { E2E_CASE=$1; }

expect_status() { [ "$E2E_STATUS" = "$1" ] || fail "status $E2E_STATUS, expected $1"; }

# expect_text NAME ACTUAL_FILE: compares with the expected text on stdin.
expect_text() {
    local name=$1 actual=$2 expected
    expected=$(cat)
    local got
    got=$(sim_normalise <"$actual")
    if [ "$got" != "$expected" ]; then
        fail "$name differs"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | sed 's/^/    /' >&2
    fi
}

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

finish() {
    rm -f "$E2E_OUT" "$E2E_ERR"
    if [ "$E2E_FAILURES" -ne 0 ]; then
        echo "$E2E_FAILURES failure(s)" >&2
        exit 1
    fi
    echo "all cases passed"
}
