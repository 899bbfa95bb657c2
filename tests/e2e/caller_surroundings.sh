#!/usr/bin/env bash
# What the caller hands the run that the run must not take over: a broken
# pipe signal it ignores or blocks, and an account database where a name and
# a uid lead to different entries.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

sim_account alice 1001 admin

case_ "a vanished reader ends the run by SIGPIPE even when the caller ignores or blocks it"
for how in --ignore-signal=PIPE --block-signal=PIPE; do
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # shellcheck disable=SC2094  # both ends of one FIFO
    exec 3<>"$fifo" 4>"$fifo"
    exec 3<&-
    sim_as 0 env "$how" morvane-pellwick --json --id 1001 >&4 2>"$E2E_ERR"
    E2E_STATUS=$?
    exec 4>&-
    rm -f "$fifo"
    expect_status 141
    expect_stderr </dev/null
done

case_ "a change finds the home directory by uid, not by the account's name"
# The name "carol" leads first to another entry (uid 1099, /home/decoy); the
# uid 1003 leads to carol's own. The entry program's fake runs as whoever the
# name leads to, so both homes belong to that uid here.
echo "carol:x:1099:1099::/home/decoy:/bin/sh" >>/etc/passwd
echo "carol:x:1099:" >>/etc/group
sim_account carol 1003 admin
mkdir -p /home/decoy
chown 1099:1099 /home/decoy /home/carol
run 0 --json --id 1003 --notifyUser false
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
[ -e /home/carol/.zunstats/zunstats_notifications_off ] || fail "no marker in carol's home"
[ ! -e /home/decoy/.zunstats ] || fail "the change went to the home found by name"

finish
