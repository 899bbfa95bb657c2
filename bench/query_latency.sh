#!/usr/bin/env bash
# Whole runs of the program on the simulated server, each paired with a run of
# the minimal launcher that starts the same child runs (with a compiled panel
# helper and entry program that answer at once): the ratio is what the program
# costs over the floor of starting its children. Measured on the idle server,
# with many more processes running, and with a large account database read
# directly and through nscd.
# Usage: query_latency.sh PROGRAM BENCH_BUILD_DIR [PAIRS]
set -u
bench_build=$(cd "$2" && pwd)
pairs=${3:-300}
extra_processes=4000
extra_accounts=20000
. "$(dirname "$0")/../tests/e2e/simserver.sh"
SIM_BINARY=$1
SIM_FAKES=$(cd "$(dirname "$0")/../tests/fakes" && pwd)
sim_enter "$@"
sim_setup
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
helper=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
install -m 0755 "$bench_build/fast_panel_helper" "$helper"
install -m 0755 "$bench_build/fast_entry_program" /usr/sbin/kelpfs_enter_user

program=/usr/bin/morvane-pellwick
marker_dir=/home/alice/.zunstats
launcher=$bench_build/launcher
query=("$program" --json --id 1001)
# shellcheck disable=SC2034  # read by name in measure
query_floor=("$launcher" query "$helper" 1001)
# The same, with the account lookups a query cannot do without.
# shellcheck disable=SC2034  # read by name in measure
query_floor_lookups=("$launcher" query-with-lookups "$helper" 1001)
# Turning notifications off makes the set's two entry-program runs every time.
# shellcheck disable=SC2034  # read by name in measure
set=("$program" --json --id 1001 --notifyUser false)
# shellcheck disable=SC2034  # read by name in measure
set_floor=("$launcher" set "$helper" /sbin/kelpfs_enter_user alice "$marker_dir"
    "$marker_dir/zunstats_notifications_off")
# shellcheck disable=SC2034  # read by name in measure
set_floor_lookups=("$launcher" set-with-lookup "$helper" /sbin/kelpfs_enter_user 1001 alice
    "$marker_dir" "$marker_dir/zunstats_notifications_off")

process_count() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }

# shellcheck disable=SC2034  # set and read by name in measure
idle_ratio_query=
# shellcheck disable=SC2034  # set and read by name in measure
idle_ratio_set=
measure() { # measure SCENARIO
    # shellcheck disable=SC2034  # set and read by name in measure
    local scenario=$1 request answer figures ms floor ratio rss idle_ratio with_lookups
    for request in query set; do
        local -n command=$request floor_command=${request}_floor \
            lookups_floor=${request}_floor_lookups idle=idle_ratio_$request
        answer=$("${command[@]}" 2>&1)
        if [[ $answer != '{"result":"success"'* ]]; then
            echo "$scenario, root $request: unexpected answer: $answer" >&2
            exit 1
        fi
        figures=$("$bench_build/paired_runs" "$pairs" -- "${command[@]}" -- "${floor_command[@]}") ||
            exit 1
        read -r ms floor ratio rss <<<"$figures"
        figures=$("$bench_build/paired_runs" "$pairs" -- "${command[@]}" -- "${lookups_floor[@]}") ||
            exit 1
        read -r _ _ with_lookups _ <<<"$figures"
        idle=${idle:-$ratio}
        printf '%-26s %-9s %9s %9s %8sx %8sx %8sx %8s\n' "$scenario" "root $request" "$ms" \
            "$floor" "$ratio" "$(awk -v r="$ratio" -v i="$idle" 'BEGIN { printf "%.2f", r / i }')" \
            "$with_lookups" "$(awk -v k="$rss" 'BEGIN { printf "%.1fM", k / 1024 }')"
        unset -n command floor_command lookups_floor idle
    done
}

sleepers=()
stop_sleepers() {
    if ((${#sleepers[@]})); then
        kill "${sleepers[@]}" 2>/dev/null
        wait "${sleepers[@]}" 2>/dev/null
        sleepers=()
    fi
}
trap stop_sleepers EXIT

echo "median wall time per run over $pairs pairs (program, launcher of the same child runs);"
echo "'vs idle' is the program-to-launcher ratio over that of the idle server; '+lookups' is"
echo "the ratio to a launcher that also looks the account up as the request must (a query: by"
echo "uid, then by name; a set: by uid)"
printf '%-26s %-9s %9s %9s %9s %9s %9s %8s\n' scenario request "program" "launcher" "ratio" \
    "vs idle" "+lookups" "peak RSS"
measure "idle ($(process_count) processes)"

for ((i = 0; i < extra_processes; i++)); do
    sleep 3600 &
    sleepers+=($!)
done
measure "$extra_processes more processes"
stop_sleepers

cp /etc/passwd /etc/passwd.bench
{
    grep -v '^alice:' /etc/passwd.bench
    awk -v n="$extra_accounts" 'BEGIN {
        for (i = 1; i <= n; i++) printf "bench%05d:x:%d:%d::/home/bench%05d:/bin/sh\n", i, 20000 + i, 20000 + i, i
    }'
    # Last, so that every lookup of it reads the whole file.
    grep '^alice:' /etc/passwd.bench
} >/etc/passwd
# account_reads WHEN: how often one root query and one root set open
# /etc/passwd.
account_reads() {
    command -v strace >/dev/null || return 0
    local request scans
    for request in query set; do
        declare -n command=$request
        scans=$(strace -e trace=open,openat "${command[@]}" 2>&1 >/dev/null | grep -c '"/etc/passwd"')
        echo "account database reads (opens of /etc/passwd) in one root $request, $1: $scans"
        unset -n command
    done
}
measure "$extra_accounts more accounts"
account_reads "without a cache"

# The same with the name service cache daemon in front of the account
# database. It runs in this namespace only, over a /run of its own, so that no
# process outside the bench ever asks it, and it keeps nothing on disk.
if command -v nscd >/dev/null; then
    mount -t tmpfs -o mode=0755 bench /run
    mkdir -p /run/nscd
    printf '%s\n' 'enable-cache passwd yes' 'check-files passwd yes' 'persistent passwd no' \
        'shared passwd yes' 'positive-time-to-live passwd 600' >/etc/nscd-bench.conf
    if nscd -f /etc/nscd-bench.conf; then
        nscd_pid=$(cat /run/nscd/nscd.pid 2>/dev/null)
        measure "$extra_accounts more accounts, nscd"
        account_reads "with nscd"
        nscd -K 2>/dev/null
        for ((i = 0; i < 50; i++)); do
            if [ -z "$nscd_pid" ] || ! kill -0 "$nscd_pid" 2>/dev/null; then break; fi
            sleep 0.1
        done
        [ -n "$nscd_pid" ] && kill -KILL "$nscd_pid" 2>/dev/null
    else
        echo "nscd did not start: no figures with a cache" >&2
    fi
    umount /run
else
    echo "nscd is not installed (make bench installs it): no figures with a cache"
fi
mv /etc/passwd.bench /etc/passwd

if command -v valgrind >/dev/null; then
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${query[@]}" >/dev/null 2>"$out"
    echo "instructions executed by the program itself in one root query:" \
        "$(sed -n 's/.*Collected : //p' "$out")"
    rm -f "$out"
fi
