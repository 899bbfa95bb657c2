#!/usr/bin/env bash
# Queries and sets, as root and as hosting users, with their answers, log
# events and the entry programs' exact arguments.
. "$(dirname "$0")/lib.sh"
e2e_start "$@"

sim_account alice 1001 admin
sim_account bob 1002 res1
sim_account carol 1003 res2
echo '["admin","root"]' >/etc/zunstats-fake/panel/admins
sim_admin_settings "# administrator's choice" "notify_customer = Yes" "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no"
sim_reseller_settings res2 "NOTIFY_CUSTOMERS_ON_FAULTS=1"
reset_logs
chmod 0666 /var/log/zun-stats3.log

case_ "root queries a user of an administrator"
run 0 --json --id 1001
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
T

case_ "root queries users of resellers with and without settings"
reset_logs
run 0 --json --id 1002
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":false}
T
run 0 --id=1003 -j
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_log <<'T'
TIME  INFO processing request uid=1002 caller_uid=0
TIME  INFO querying notification settings uid=1002
TIME  INFO checked notifications_allowed username="bob" reseller="res1" source="admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)" allowed=false
TIME  INFO processing request uid=1003 caller_uid=0
TIME  INFO querying notification settings uid=1003
TIME  INFO checked notifications_allowed username="carol" reseller="res2" source="reseller NOTIFY_CUSTOMERS_ON_FAULTS" allowed=true
T

case_ "root names a uid without an account"
reset_logs
run 0 --json --id 4242
expect_status 0
expect_stdout <<'T'
{"result":"error: uid 4242 not found","timestamp":T}
T
run 0 --json --id 4242 --notifyUser false
expect_stdout <<'T'
{"result":"error: uid 4242 not found","timestamp":T}
T
expect_log <<'T'
TIME  INFO processing request uid=4242 caller_uid=0
TIME  INFO querying notification settings uid=4242
TIME ERROR failed to query notification settings uid=4242 error=uid 4242 not found
TIME  INFO processing request uid=4242 caller_uid=0
TIME  INFO setting notification preference uid=4242 notify=false
TIME ERROR failed to update notification preference uid=4242 error=uid 4242 not found
T
expect_kelpfs_calls </dev/null

case_ "root turns a user's notifications off, then on"
reset_logs
run 0 --json --id 1001 --notifyUser false
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
expect_kelpfs_calls <<'T'
kelpfs_enter_user alice mkdir -p /home/alice/.zunstats
kelpfs_enter_user alice touch /home/alice/.zunstats/zunstats_notifications_off
T
[ "$(stat -c %U /home/alice/.zunstats/zunstats_notifications_off 2>&1)" = alice ] ||
    fail "the marker is not alice's own file"
run 0 --json --id 1001
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":false,"notificationsAllowed":true}
T
run 0 --json --id 1001 --notifyUser TRUE
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
[ ! -e /home/alice/.zunstats/zunstats_notifications_off ] || fail "the marker is still there"
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO setting notification preference uid=1001 notify=false
TIME  INFO creating opt-out marker uid=1001 username="alice"
TIME  INFO notification preference updated uid=1001 notify=false
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO setting notification preference uid=1001 notify=true
TIME  INFO removing opt-out marker uid=1001 username="alice"
TIME  INFO notification preference updated uid=1001 notify=true
T
expect_kelpfs_calls <<'T'
kelpfs_enter_user alice mkdir -p /home/alice/.zunstats
kelpfs_enter_user alice touch /home/alice/.zunstats/zunstats_notifications_off
kelpfs_enter_user alice rm -f /home/alice/.zunstats/zunstats_notifications_off
T

case_ "turning notifications on without a marker runs nothing"
reset_logs
run 0 --json --id 1001 --notifyUser True
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
expect_kelpfs_calls </dev/null
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO setting notification preference uid=1001 notify=true
TIME  INFO notification preference updated uid=1001 notify=true
T

case_ "a failing entry program stops after mkdir"
reset_logs
printf 'kelpfs: cannot enter "alice"\n' >/etc/zunstats-fake/kelpfs/fail
run 0 --json --id 1001 --notifyUser no
expect_stdout <<'T'
{"result":"error: kelpfs command failed: kelpfs: cannot enter \"alice\"\n","timestamp":T}
T
expect_kelpfs_calls <<'T'
kelpfs_enter_user alice mkdir -p /home/alice/.zunstats
T
rm /etc/zunstats-fake/kelpfs/fail

case_ "root without the administrator's entry program"
mv /usr/sbin/kelpfs_enter_user /usr/sbin/kelpfs_enter_user.away
run 0 --json --id 1001 --notifyUser false
expect_stdout <<'T'
{"result":"error: failed to run /sbin/kelpfs_enter_user: No such file or directory (os error 2)","timestamp":T}
T
mv /usr/sbin/kelpfs_enter_user.away /usr/sbin/kelpfs_enter_user

case_ "a user queries their own account through the settings reader"
reset_logs
sim_reader_reply 1002 '{"notification_allowed":true}'
run 1002 --json --id 1001
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T
expect_log <<'T'
TIME  INFO processing request uid=1002 caller_uid=1002
TIME  INFO querying notification settings uid=1002
TIME  INFO checked notifications_allowed via configs_reader allowed=true
T

case_ "a user turns their own notifications off and on"
reset_logs
run 1002 --json --notifyUser false
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
[ "$(stat -c %U /home/bob/.zunstats/zunstats_notifications_off 2>&1)" = bob ] ||
    fail "the marker is not bob's own file"
run 1002 --json --notifyUser true
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
expect_kelpfs_calls <<'T'
kelpfs_enter mkdir -p /home/bob/.zunstats
kelpfs_enter touch /home/bob/.zunstats/zunstats_notifications_off
kelpfs_enter rm -f /home/bob/.zunstats/zunstats_notifications_off
T

case_ "the settings reader fails or answers garbage"
reset_logs
sim_reader_reply 1002 oops
echo denied >/etc/zunstats-fake/reader/1002.err
echo 1 >/etc/zunstats-fake/reader/1002.status
run 1002 --json
expect_stdout <<'T'
{"result":"error: Unable to get \"notifications_enabled\" parameter, reason: oops\n \n denied\n","timestamp":T}
T
expect_log <<'T'
TIME  INFO processing request uid=1002 caller_uid=1002
TIME  INFO querying notification settings uid=1002
TIME ERROR configs_reader failed msg="Unable to get \"notifications_enabled\" parameter, reason: oops\n \n denied\n"
TIME ERROR failed to query notification settings uid=1002 error=Unable to get "notifications_enabled" parameter, reason: oops
 
 denied

T
rm /etc/zunstats-fake/reader/1002.err /etc/zunstats-fake/reader/1002.status
run 1002 --json
expect_stdout <<'T'
{"result":"error: failed to parse configs_reader output: expected value at line 1 column 1","timestamp":T}
T

case_ "a user without the user entry program"
rm /usr/bin/kelpfs_enter
reset_logs
run 1002 --json --notifyUser false
expect_stdout <<'T'
{"result":"error: kelpfs_enter not found in PATH","timestamp":T}
T
expect_kelpfs_calls </dev/null

finish
