#!/usr/bin/env bash
# What each build of the program costs at start, as it is shipped: the
# Makefile's build and the programs inside the .deb and the .rpm (and any other
# build given), side by side on the same simulated server in the same run.
#
# First the instructions each executes (callgrind): for --version and for a
# root query, the whole process and the part spent in the dynamic loader.
# They do not drift with the machine's load, so they are the figure that shows
# a slip in start-up. Then, in ROUNDS rounds of PAIRS pairs, each program's
# wall time against the minimal launcher that starts the same child runs (the
# floor, as in query_latency.sh), for a root query, a root set and a query
# with the feature off (one helper run), and the program's peak RSS.
# Usage: startup_cost.sh BENCH_BUILD_DIR PACKAGE_DIR [LABEL=PROGRAM...]
#   PACKAGE_DIR holds the .deb and the .rpm of `make package`; their programs
#   are measured as "deb" and "rpm", after the ones given.
set -u
bench_build=$(cd "$1" && pwd)
package_dir=$(cd "$2" && pwd)
pairs=${PAIRS:-100}
rounds=${ROUNDS:-3}
. "$(dirname "$0")/../tests/e2e/simserver.sh"
SIM_BINARY=
SIM_FAKES=$(cd "$(dirname "$0")/../tests/fakes" && pwd)
sim_enter "$@"
shift 2
die() {
    echo "startup_cost: $*" >&2
    exit 1
}
command -v valgrind >/dev/null || die "needs valgrind (make bench installs it)"
sim_setup
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
helper=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
install -m 0755 "$bench_build/fast_entry_program" /usr/sbin/kelpfs_enter_user
marker_dir=/home/alice/.zunstats
launcher=$bench_build/launcher

# Each program is installed under its label; the packages' are unpacked first.
labels=()
add_program() { # add_program LABEL PROGRAM
    [ -x "$2" ] || die "$1: no program at $2"
    install -m 0755 "$2" "/usr/bin/morvane-pellwick-$1"
    labels+=("$1")
}
for given in "$@"; do
    [[ $given == ?*=?* ]] || die "not LABEL=PROGRAM: $given"
    add_program "${given%%=*}" "${given#*=}"
done
debs=("$package_dir"/morvane-pellwick_*.deb)
mkdir "$SIM_SCRATCH/deb" "$SIM_SCRATCH/rpm"
[ -f "${debs[0]}" ] || die "no .deb in $package_dir"
dpkg-deb -x "${debs[0]}" "$SIM_SCRATCH/deb" || die "cannot unpack ${debs[0]}"
add_program deb "$SIM_SCRATCH/deb/usr/bin/morvane-pellwick"
rpm=
# A glob in an array's parentheses is more than shfmt can read.
for candidate in "$package_dir"/morvane-pellwick-[0-9]*.x86_64.rpm \
    "$package_dir"/morvane-pellwick-[0-9]*.aarch64.rpm; do
    [ -f "$candidate" ] && rpm=$candidate
done
[ -n "$rpm" ] || die "no binary .rpm in $package_dir"
(cd "$SIM_SCRATCH/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet) || die "cannot unpack $rpm"
add_program rpm "$SIM_SCRATCH/rpm/usr/bin/morvane-pellwick"

# instructions PROGRAM ARGS...: the instructions of one run, whole and in the
# dynamic loader, in thousands.
instructions() {
    local out=$SIM_SCRATCH/callgrind.out
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 ||
        die "$* failed under callgrind"
    callgrind_annotate --inclusive=no --threshold=100 "$out" | awk '
        /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
        /\[[^]]*\/ld-linux[^]]*\]$/ { gsub(",", "", $1); loader += $1 }
        END { printf "%.1fk %.1fk", total / 1000, loader / 1000 }'
    rm -f "$out"
}

install -m 0755 "$bench_build/fast_panel_helper" "$helper"
echo "instructions executed (callgrind; they do not drift with the machine's load)"
printf '%-14s %12s %10s %12s %10s\n' program --version "in loader" "root query" "in loader"
for label in "${labels[@]}"; do
    program=/usr/bin/morvane-pellwick-$label
    answer=$("$program" --json --id 1001 2>&1)
    [[ $answer == '{"result":"success"'* ]] || die "$label, root query: unexpected answer: $answer"
    read -r version version_loader <<<"$(instructions "$program" --version)"
    read -r query query_loader <<<"$(instructions "$program" --json --id 1001)"
    printf '%-14s %12s %10s %12s %10s\n' "$label" "$version" "$version_loader" "$query" \
        "$query_loader"
done

# pair LABEL SCENARIO COMMAND... -- FLOOR...: one round's median ratio of a
# scenario, kept with the program's peak RSS.
declare -A ratios peak_low peak_high
pair() {
    local label=$1 scenario=$2 figures ratio rss
    shift 2
    figures=$("$bench_build/paired_runs" "$pairs" -- "$@") || die "$label, $scenario: a run failed"
    read -r _ _ ratio rss <<<"$figures"
    ratios[$label.$scenario]+="${ratios[$label.$scenario]:+ · }$ratio"
    if [ -z "${peak_low[$label]:-}" ] || ((rss < peak_low[$label])); then peak_low[$label]=$rss; fi
    if [ -z "${peak_high[$label]:-}" ] || ((rss > peak_high[$label])); then peak_high[$label]=$rss; fi
}
for ((round = 0; round < rounds; round++)); do
    install -m 0755 "$bench_build/fast_panel_helper" "$helper"
    for label in "${labels[@]}"; do
        program=/usr/bin/morvane-pellwick-$label
        pair "$label" query "$program" --json --id 1001 -- "$launcher" query "$helper" 1001
        # Notifications turned off every time: two entry-program runs each.
        pair "$label" set "$program" --json --id 1001 --notifyUser false -- \
            "$launcher" set "$helper" /sbin/kelpfs_enter_user alice "$marker_dir" \
            "$marker_dir/zunstats_notifications_off"
    done
    install -m 0755 "$bench_build/fast_panel_helper_off" "$helper"
    for label in "${labels[@]}"; do
        pair "$label" off "/usr/bin/morvane-pellwick-$label" --json --id 1001 -- \
            "$launcher" feature "$helper"
    done
done
echo
echo "median of the per-pair ratios to the floor in each of $rounds rounds of $pairs pairs"
echo "(wall time: noisy where the machine is busy)"
printf '%-14s %-24s %-24s %-24s %s\n' program "root query / floor" "set / floor" \
    "feature off / 1 helper" "peak RSS"
for label in "${labels[@]}"; do
    printf '%-14s %-24s %-24s %-24s %s\n' "$label" "${ratios[$label.query]}" \
        "${ratios[$label.set]}" "${ratios[$label.off]}" \
        "$(awk -v l="${peak_low[$label]}" -v h="${peak_high[$label]}" \
            'BEGIN { printf "%.2f-%.2f MiB", l / 1024, h / 1024 }')"
done
