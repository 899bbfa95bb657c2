#!/usr/bin/env bash
# A run whose log line the file takes only in part repairs it, finishing it or
# cutting it back, while other runs append to the same log. Held still inside
# that repair (strace delays its cut), it must touch only its own bytes: every
# line of the other runs stays whole and in the file.
. "$(dirname "$0")/lib.sh"

e2e_need_strace "delay"

e2e_start "$@"

LOG=/var/log/zun-stats3.log
ROOT_QUERY='{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}'
QUERY_LINES='TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true'
OTHERS=4
# The cut is held this long (microseconds): well under the time a run waits
# for the log's lock, so the other runs wait for the repair to end.
HOLD=1200000

sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
WORK=$(mktemp -d)

# A log of 2040 bytes in whole lines: under a limit of 2 KiB (ulimit -f counts
# 1024-byte blocks) the file takes only the first 8 bytes of the next line.
log_of_earlier_runs 2040
cp "$LOG" "$WORK/before"

# The pid of the program while it sits at the start of its cut (ftruncate is
# system call 77 on x86-64, 46 on arm64), or nothing.
in_cut() {
    local p
    for p in $(pgrep -x morvane-pellwic); do
        case $(cut -d' ' -f1 "/proc/$p/syscall" 2>/dev/null) in
        77 | 46) echo "$p" && return ;;
        esac
    done
}

case_ "a run held inside its repair loses and splits no other run's line"
sim_as 0 bash -c 'ulimit -f 2 && exec "$@"' limit \
    strace -f -qqq -o /dev/null -e inject=ftruncate:delay_enter=$HOLD:when=1 \
    morvane-pellwick --json --id 1001 >"$WORK/held.out" 2>"$WORK/held.err" &
cutting=
for _ in $(seq 200); do
    cutting=$(in_cut)
    [ -n "$cutting" ] && break
    sleep 0.05
done
if [ -z "$cutting" ]; then
    fail "fixture: the run never reached its cut"
else
    for i in $(seq "$OTHERS"); do
        run_other() { sim_as 0 morvane-pellwick --json --id 1001 >"$WORK/other.$1.out" 2>&1; }
        run_other "$i" &
    done
fi
wait
[ "$(sim_normalise <"$WORK/held.out")" = "$ROOT_QUERY" ] ||
    fail "the held run answered: $(cat "$WORK/held.out" "$WORK/held.err")"
for i in $(seq "$OTHERS"); do
    [ "$(sim_normalise <"$WORK/other.$i.out")" = "$ROOT_QUERY" ] ||
        fail "run $i answered: $(cat "$WORK/other.$i.out")"
done
# What went before is untouched, the held run's part is gone again, and each
# other run's three lines are there, whole, in their own order.
cmp -s <(head -c 2040 "$LOG") "$WORK/before" || fail "the lines before the runs changed"
tail -c +2041 "$LOG" | sim_normalise >"$WORK/after"
expected=$(for _ in $(seq "$OTHERS"); do echo "$QUERY_LINES"; done | sort)
if [ "$(sort "$WORK/after")" != "$expected" ]; then
    fail "the other runs' lines are not all there, whole"
    diff <(echo "$expected") <(sort "$WORK/after") | sed 's/^/    /' >&2
fi

rm -rf "$WORK"
finish
