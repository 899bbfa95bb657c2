#!/usr/bin/env bash
# Times whole runs of the program on the simulated server, with a compiled
# control-panel helper that answers at once, against the cost of starting a
# process on this machine. Usage: query_latency.sh PROGRAM FAST_HELPER [RUNS]
set -u
fast_helper=$2
runs=${3:-200}
. "$(dirname "$0")/../tests/e2e/simserver.sh"
SIM_BINARY=$1
SIM_FAKES=$(cd "$(dirname "$0")/../tests/fakes" && pwd)
sim_enter "$@"
sim_setup
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
install -m 0755 "$fast_helper" /usr/share/zun-stats3/scripts/zunstats-cpapi-helper

per_run() {  # per_run LABEL COMMAND...: mean wall time of one run
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "${@:2}" >/dev/null 2>&1; done
    end=$(date +%s%N)
    awk -v label="$1" -v ns=$((end - start)) -v n="$runs" \
        'BEGIN { printf "%-48s %7.2f ms\n", label, ns / n / 1e6 }'
}

echo "mean wall time per run over $runs runs:"
per_run "process start baseline (the fast helper alone)" /usr/share/zun-stats3/scripts/zunstats-cpapi-helper admins
per_run "--version (program + feature check: 2 starts)" morvane-pellwick --version
per_run "root query (program + 3 helper runs: 4 starts)" morvane-pellwick --json --id 1001
per_run "root set on, no marker (2 starts)" morvane-pellwick --json --id 1001 --notifyUser true

if command -v valgrind >/dev/null; then
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null morvane-pellwick --json --id 1001 \
        >/dev/null 2>"$out"
    echo "instructions executed by the program itself in one root query:" \
        "$(sed -n 's/.*Collected : //p' "$out")"
    rm -f "$out"
fi
