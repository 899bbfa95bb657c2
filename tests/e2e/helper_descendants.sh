#!/usr/bin/env bash
# A helper script whose own child, and a grandchild in a session of its own
# (setsid), sleep: when the run kills the helper, by the time limit, by the
# output limit or because the run itself is stopped, they go too and nothing
# is left running, however many and however deep, even a tree that forks
# without end. What a helper that ended on its own left running stays, and
# so does a job of the caller's handed to the run while the helper runs,
# whenever the caller started it.
# Usage: helper_descendants.sh PROGRAM FAKES_DIR THREAD_FORK_CHAIN
. "$(dirname "$0")/lib.sh"
THREAD_FORK_CHAIN=$3
e2e_start "$@"
# Every case runs as a uid of its own, from a block no other running suite
# uses: the trees below are counted and ended by uid.
e2e_private_uids
timed_uid=$E2E_UIDS flooded_uid=$((E2E_UIDS + 1)) stopped_uid=$((E2E_UIDS + 2))
ended_uid=$((E2E_UIDS + 3)) job_uid=$((E2E_UIDS + 4)) late_uid=$((E2E_UIDS + 5))
install -m 0755 "$THREAD_FORK_CHAIN" /usr/bin/thread_fork_chain

HELPER=/usr/share/zun-stats3/scripts/zunstats-cpapi-helper
PIDS=/var/log/pids
mkdir -m 1777 "$PIDS"
sim_account alice 1001 admin
NOTICE='Command is skipped as ZUN feature is not supported in current environment
Refer to https://docs.morvane.com/os/editions-comparison/ for more info'

# The feature check's helper, for the calling uid, leaves its descendants'
# pids in $PIDS/<uid> and then does what $PIDS/<uid>.tail says; every other
# question goes to the ordinary fake.
sim_wrap "$HELPER" <<'W'
if [ "$1" = panel-feature ]; then
    pids=/var/log/pids/$(id -u)
    sleep 300 & echo $! >>"$pids"
    setsid sh -c 'sleep 300 & echo $! >>"$1"; exec sleep 300' sh "$pids" & echo $! >>"$pids"
    while [ "$(wc -l <"$pids")" -lt 3 ]; do sleep 0.01; done
    . "$pids.tail"
fi
W

# plan UID TAIL: what the helper of UID does once its descendants run.
plan() { printf '%s\n' "$2" >"$PIDS/$1.tail"; }

# descendants UID: the pids the helper of UID left, once all are written.
descendants() {
    local i
    for ((i = 0; i < 500; i++)); do
        [ "$(wc -l 2>/dev/null <"$PIDS/$1")" = 3 ] && {
            cat "$PIDS/$1"
            return 0
        }
        sleep 0.02
    done
    fail "the helper of $1 never wrote its descendants"
}

# alive UID PID: whether PID is a process of UID, running or waiting to be
# collected. The uid tells a case's own process from one that took its id
# after it ended: with thousands of processes started and ended here (and
# by other suites beside), ids come round again within a run.
alive() { [ "$(stat -c %u "/proc/$2" 2>/dev/null)" = "$1" ]; }

# expect_gone UID PIDS...: none of them running, nor waiting to be collected.
expect_gone() {
    local uid=$1 pid
    shift
    for pid in "$@"; do
        if alive "$uid" "$pid"; then
            fail "process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline")) is still there"
            kill -KILL "$pid"
        fi
    done
}

run_as() { # run_as UID OUT ARGS...: the program in the background
    local uid=$1 out=$2
    shift 2
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- \
        env --default-signal=INT,TERM,HUP morvane-pellwick "$@" >"$out" 2>&1 &
}

WORK=$(mktemp -d)

# The time limit takes 30 s: that case runs meanwhile.
plan "$timed_uid" 'exec sleep 300'
run_as "$timed_uid" "$WORK/timed-out" --json
timed_out_run=$!

case_ "the output limit ends the helper, its child and its setsid grandchild"
plan "$flooded_uid" 'exec yes'
run_as "$flooded_uid" "$WORK/flooded" --json
flooded=$!
wait "$flooded"
E2E_STATUS=$?
expect_status 0
expect_text stdout "$WORK/flooded" <<<"$NOTICE"
# shellcheck disable=SC2046  # one argument per process id
expect_gone "$flooded_uid" $(descendants "$flooded_uid")

case_ "SIGTERM to the run ends the helper, its child and its setsid grandchild"
plan "$stopped_uid" 'exec sleep 300'
run_as "$stopped_uid" "$WORK/stopped" --json
stopped=$!
left=$(descendants "$stopped_uid")
kill -TERM "$stopped"
wait "$stopped"
E2E_STATUS=$?
expect_status 143
# shellcheck disable=SC2086  # one argument per process id
expect_gone "$stopped_uid" $left

case_ "what a helper that ended on its own left running stays"
plan "$ended_uid" 'exit 1'
run_as "$ended_uid" "$WORK/ended" --json
wait $!
E2E_STATUS=$?
expect_status 0
expect_text stdout "$WORK/ended" <<<"$NOTICE"
for pid in $(descendants "$ended_uid"); do
    alive "$ended_uid" "$pid" || fail "process $pid was ended"
    kill -KILL "$pid"
done

# caller_job UID CALLER: the caller, as UID, runs the shell script CALLER
# (its $1 is the uid's pid file), which leaves a job whose sleep writes its
# id to $1.job and then replaces itself with the program. The helper floods
# its output only once that sleep is the run's child, so the run ends by the
# output limit, and the sleep must be left running.
caller_job() {
    local uid=$1 job
    # shellcheck disable=SC2016  # expanded by the helper's shell
    plan "$uid" 'until [ -s "$pids.job" ] && [ "$(cut -d" " -f4 "/proc/$(cat "$pids.job")/stat" 2>/dev/null)" = "$PPID" ]; do
    : >"$pids.go"
    sleep 0.01
done
exec yes'
    SECONDS=0
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- env --default-signal=INT,TERM,HUP \
        sh -c "$2" caller "$PIDS/$uid" >"$WORK/job-kept" 2>&1
    E2E_STATUS=$?
    [ "$SECONDS" -lt 25 ] || fail "set-up: the helper ran into its time limit"
    expect_status 0
    expect_text stdout "$WORK/job-kept" <<<"$NOTICE"
    # shellcheck disable=SC2046  # one argument per process id
    expect_gone "$uid" $(descendants "$uid")
    job=$(cat "$PIDS/$uid.job")
    if alive "$uid" "$job"; then
        kill -KILL "$job"
    else
        fail "the caller's job's sleep ($job) was ended"
    fi
}

case_ "a job of the caller's, orphaned while the helper runs, stays when the helper is killed"
# The caller starts a job and replaces itself with the program (a wrapper's
# `job & exec morvane-pellwick`): the job is the run's child, and once the
# helper has started, the job ends and leaves its sleep to the run. The
# helper floods its output only once the sleep is the run's child.
# shellcheck disable=SC2016  # expanded by the caller's shell
caller_job "$job_uid" '
    sh -c "sleep 300 & echo \$! >$1.job; until [ -e $1.go ]; do sleep 0.01; done" &
    until [ -s "$1.job" ]; do sleep 0.01; done
    exec morvane-pellwick --json'

case_ "a job the caller starts while the helper runs stays when the helper is killed"
# The caller leaves a job behind that starts only once the helper runs, and
# replaces itself with the program: the job is younger than the helper, yet
# the caller's, and is handed to the run when its parent ends.
# shellcheck disable=SC2016  # expanded by the caller's shell
caller_job "$late_uid" '
    ( until [ -e "$1.go" ]; do sleep 0.01; done; sleep 300 & echo $! >"$1.job" ) &
    exec morvane-pellwick --json'

# Trees a killed helper leaves behind that once outlasted the clean-up:
# a long chain (one level handed to the run at a time), thousands of
# sleeping children, and a tree that forks without end, kept to a few
# hundred processes by a process limit. Each runs as a uid of its own (the
# first field: its place in the block), so that what is left is counted by
# uid; the helper floods its output
# once its tree stands, and the output limit kills it.
# A killed process the run did not collect is left to init: it counts apart.
zombies_of() { pgrep -c -r Z -U "$1"; }
left_of() { echo $(($(pgrep -c -U "$1") - $(zombies_of "$1"))); }
# End whatever a case left, by id; stopped first, so that a tree that
# forks without end cannot refill.
end_all_of() {
    local i pids
    for ((i = 0; i < 100; i++)); do
        pids=$(pgrep -U "$1") || return 0
        # shellcheck disable=SC2086  # one argument per process id
        kill -STOP $pids 2>/dev/null
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null
        sleep 0.05
    done
}
# shellcheck disable=SC2016  # the trees are built by the helper's shell
trees=(
    '11|a chain of 100|chain() { if [ "$1" -gt 0 ]; then chain $(($1 - 1)) & wait; else : >"$pids.built"; exec sleep 300; fi; }; chain 100 &'
    '12|8000 sleeping children|mkfifo "$pids.fifo"; i=0; while [ $i -lt 8000 ]; do { read -r _ <"$pids.fifo"; } & i=$((i + 1)); done; : >"$pids.built"'
    '13|a tree that forks without end, up to 200 processes|(ulimit -p 200; exec perl -e '"'"'while (1) { fork; select undef, undef, undef, 0.01 }'"'"') & until [ "$(pgrep -c -U "$(id -u)")" -ge 150 ]; do sleep 0.01; done; : >"$pids.built"'
    '14|a chain of 1000, each forked from a second thread|thread_fork_chain 1000 "$pids.built" &'
    '15|children whose command names hold ") (" and spaces|mkdir "$pids.d"; cp /bin/sleep "$pids.d/x) (y z"; for i in $(seq 20); do "$pids.d/x) (y z" 300 & done; setsid "$pids.d/x) (y z" 300 & : >"$pids.built"'
    # With pid_max unreadable (the case masks it), ids within a tick are
    # compared upwards only.
    '16|with pid_max unreadable, a chain of 10, 50 children and a setsid grandchild|chain() { if [ "$1" -gt 0 ]; then chain $(($1 - 1)) & wait; else exec sleep 300; fi; }; chain 10 & i=0; while [ $i -lt 50 ]; do sleep 300 & i=$((i + 1)); done; setsid sleep 300 & until [ "$(pgrep -c -U "$(id -u)")" -ge 64 ]; do sleep 0.01; done; : >"$pids.built"'
)
: >"$WORK/empty"
for tree in "${trees[@]}"; do
    IFS='|' read -r offset what build <<<"$tree"
    uid=$((E2E_UIDS + offset))
    case_ "the output limit ends the helper and $what"
    case $what in
    *"pid_max unreadable"*)
        mount --bind "$WORK/empty" /proc/sys/kernel/pid_max ||
            fail "set-up: cannot mask pid_max"
        [ -z "$(cat /proc/sys/kernel/pid_max)" ] || fail "set-up: pid_max still reads"
        ;;
    esac
    plan "$uid" "$build
while [ ! -e \"\$pids.built\" ]; do sleep 0.01; done
exec yes"
    run_as "$uid" "$WORK/tree" --json
    tree_run=$!
    wait "$tree_run"
    E2E_STATUS=$?
    [ -e "$PIDS/$uid.built" ] || fail "set-up: the helper never built its tree"
    # On a busy machine thousands killed at the end of the run may still be
    # on their way out: what has not ended a few seconds later escaped.
    dying=$(left_of "$uid")
    for ((i = 0; i < 50; i++)); do
        left=$(left_of "$uid")
        [ "$left" = 0 ] && break
        sleep 0.1
    done
    echo "$what: $left processes left running ($dying as the run ended), $(zombies_of "$uid") uncollected" >&2
    expect_status 0
    expect_text stdout "$WORK/tree" <<<"$NOTICE"
    [ "$left" = 0 ] || fail "$left processes left"
    end_all_of "$uid"
    mountpoint -q /proc/sys/kernel/pid_max && umount /proc/sys/kernel/pid_max
done

case_ "the time limit ends the helper, its child and its setsid grandchild"
wait "$timed_out_run"
E2E_STATUS=$?
expect_status 0
expect_text stdout "$WORK/timed-out" <<<"$NOTICE"
# shellcheck disable=SC2046  # one argument per process id
expect_gone "$timed_uid" $(descendants "$timed_uid")

rm -rf "$WORK"
finish
