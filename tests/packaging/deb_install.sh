#!/usr/bin/env bash
# The .deb on the simulated server: installed with dpkg, the program answers
# from its installed path a root query and a user's opt-out, its manual page
# and completion are where man, bash-completion and zsh look; removed, it leaves
# nothing behind but the log its runs wrote.
# Usage: deb_install.sh PACKAGE_DIR FAKES_DIR
. "$(dirname "$0")/common.sh"
need dpkg
. "$(dirname "$0")/../e2e/lib.sh"
deb=$(echo "$1"/*.deb)
# As e2e_start, but with no program of the build: the package brings it.
# shellcheck disable=SC2034  # both read by sim_enter and sim_setup
SIM_BINARY=
# shellcheck disable=SC2034
SIM_FAKES=$2
sim_enter "$@"
e2e_setup
# dpkg's database and the caches its triggers update live in /var.
sim_overlay /var/lib/dpkg
sim_overlay /var/cache
sim_account alice 1001 admin
sim_admin_settings NOTIFY_CUSTOMER=yes
reset_logs
# Hosting users may write to it, as on a server that logs their runs too.
chmod 0666 /var/log/zun-stats3.log

# Everything written under /usr and /etc lands in the overlays' upper
# layers: their files (not the directories copied up on the way) before
# the install and after the removal must be the same.
written() { (cd "$SIM_SCRATCH" && find usr-upper etc-upper ! -type d | sort); }
before=$(written)
program=/usr/bin/morvane-pellwick

case_ "the package installs"
dpkg -i "$deb" >"$E2E_OUT" 2>&1 || {
    cat "$E2E_OUT" >&2
    fail "dpkg -i failed"
}
[ "$(dpkg-query -W -f '${Status}' morvane-pellwick)" = "install ok installed" ] ||
    fail "dpkg does not count the package as installed"
[ -x "$program" ] || fail "$program is not there"

case_ "root queries a user with the installed program"
sim_as 0 "$program" --json --id 1001 >"$E2E_OUT" 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true}
T

case_ "a user opts out with the installed program"
sim_as 1001 "$program" --json --notifyUser false >"$E2E_OUT" 2>"$E2E_ERR"
E2E_STATUS=$?
expect_status 0
expect_stdout <<'T'
{"result":"success","timestamp":T}
T
[ -f /home/alice/.zunstats/zunstats_notifications_off ] || fail "no opt-out marker"
sim_as 0 "$program" --json --id 1001 >"$E2E_OUT" 2>"$E2E_ERR"
expect_stdout <<'T'
{"result":"success","timestamp":T,"notifyUser":false,"notificationsAllowed":true}
T

case_ "the version is the package's"
sim_as 0 "$program" --version >"$E2E_OUT"
expect_equal "--version" "morvane-pellwick $(dpkg-query -W -f '${Version}' morvane-pellwick)" \
    "$(cat "$E2E_OUT")"

case_ "man, bash-completion and zsh find their files"
if command -v man >/dev/null; then
    expect_equal "man -w" /usr/share/man/man1/morvane-pellwick.1.gz "$(man -w morvane-pellwick)"
fi
if [ -r /usr/share/bash-completion/bash_completion ]; then
    spec=$(bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion
        __load_completion morvane-pellwick && complete -p morvane-pellwick')
    [[ $spec == *' morvane-pellwick' ]] || fail "bash-completion does not load the completion"
fi
if command -v zsh >/dev/null; then
    # zsh's own function path, as every user's shell starts with it.
    expect_equal "zsh's completion for the program" _morvane-pellwick "$(HOME=/nonexistent zsh -f -c \
        'autoload -Uz compinit && compinit -u -D && print -r -- $_comps[morvane-pellwick]')"
fi

case_ "removed, the package leaves only the log"
files=$(dpkg-query -L morvane-pellwick)
dpkg --purge morvane-pellwick >"$E2E_OUT" 2>&1 || {
    cat "$E2E_OUT" >&2
    fail "dpkg --purge failed"
}
dpkg-query -W morvane-pellwick >/dev/null 2>&1 && fail "dpkg still knows the package"
while read -r path; do
    [ -d "$path" ] || [ ! -e "$path" ] || fail "left behind: $path"
done <<<"$files"
expect_equal "files written under /usr and /etc" "$before" "$(written)"
compgen -G '/var/lib/dpkg/info/morvane-pellwick.*' >/dev/null && fail "dpkg's records of the package remain"
expect_log <<'T'
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
TIME  INFO processing request uid=1001 caller_uid=1001
TIME  INFO setting notification preference uid=1001 notify=false
TIME  INFO creating opt-out marker uid=1001 username="alice"
TIME  INFO notification preference updated uid=1001 notify=false
TIME  INFO processing request uid=1001 caller_uid=0
TIME  INFO querying notification settings uid=1001
TIME  INFO checked notifications_allowed username="alice" reseller="admin" source="admin NOTIFY_CUSTOMER" allowed=true
T

finish
