/*
 * Drives handle_request from a parsed Cli and a caller uid to the outcome line, with shell scripts
 * in place of the outside programs. Each case is judged by up to three traces: the returned
 * outcome, the "calls" file the scripts append to, and the events held by CapturedLog. The first
 * test covers requests refused before anything runs, the second the four combinations of root or
 * user with query or set. Cases that need the namespace check to pass are skipped when the test
 * process itself is outside the host's initial user namespace.
 */
#include "frontend/request_flow.hpp"

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/captured_log.hpp"
#include "common/test_support.hpp"
#include "core/user_namespace.hpp"

namespace pellwick::frontend {
namespace {

using testing::CapturedLog;
using testing::TempDir;

// Every fake outside program records its name and arguments in "calls"; the
// panel's helper answers that the reseller is res1 and lists no
// administrator, the settings reader allows, the entry programs succeed.
class RequestFlow : public testing::ChildHygiene {
  protected:
    // The scripts and directories are made anew for each test, so one test's recorded calls cannot
    // reach another.
    void SetUp() override {
        ChildHygiene::SetUp();
        // The shell expands this when a script runs: $0 gives both the name to record and the
        // directory that holds "calls". Running helper with the argument admins appends the line
        // "helper admins".
        const std::string record = R"(echo "$(basename "$0") $*" >>"$(dirname "$0")/calls")";
        dir.script("helper", record + R"(
case "$1" in user-info-sys) echo '{"users":[{"reseller":"res1"}]}' ;; admins) echo '[]' ;; esac)");
        dir.script("reader", record + "\necho '{\"notification_allowed\":true}'");
        dir.script("enter_user", record);
        dir.script("enter", record);
        // resellers.d stays empty, so no reseller has a configuration of its own. not-proc is an
        // empty directory passed as the proc path to make the namespace check fail.
        std::filesystem::create_directory(dir.path("resellers.d"));
        std::filesystem::create_directory(dir.path("not-proc"));
    }

    // The record is in call order, one line per program run, so comparing it whole checks the
    // order and the absence of extra calls too.
    std::string calls() const { return testing::read_file(dir.path("calls")); }

    // The outcome with its line's timestamp replaced by T.
    Outcome answer(const Cli& cli, std::uint32_t real_uid, std::string_view proc = "/proc") {
        const HostPaths host{.proc = proc,
                             .helper = helper,
                             .configs_reader = reader,
                             .admin_config = admin_config,
                             .reseller_config_dir = reseller_dir,
                             .enter_user = enter_user,
                             .enter = enter};
        Outcome outcome = handle_request(cli, real_uid, host, testing::TIME_LIMIT);
        // The timestamp changes from run to run; replacing its digits allows whole lines to be
        // compared. Plain-text messages have no such field and pass through unchanged.
        outcome.line = std::regex_replace(outcome.line, std::regex(R"("timestamp":[0-9]+)"),
                                          R"("timestamp":T)");
        return outcome;
    }

    // The paths below are built from dir in their initialisers, so it has to be declared before
    // them.
    TempDir dir;
    const std::string helper = dir.path("helper");
    const std::string reader = dir.path("reader");
    // SetUp writes no such file, so the requests run without an administrator's configuration.
    const std::string admin_config = dir.path("Pellwick.cfg");
    const std::string reseller_dir = dir.path("resellers.d");
    const std::string enter_user = dir.path("enter_user");
    const std::string enter = dir.path("enter");
    const std::string not_proc = dir.path("not-proc");
};

// Without notify_user the request is a query; with it, a set. The value is passed on as typed,
// which lets a case use "FALSE" as well as "false".
Cli request(bool json, std::optional<std::uint32_t> id,
            std::optional<std::string> notify_user = std::nullopt) {
    Cli cli;
    cli.json = json;
    cli.id = id;
    cli.notify_user = std::move(notify_user);
    return cli;
}

// Written with T because answer() has already replaced the timestamp when the lines are compared.
const std::string DENIED = R"({"result":"error: permission denied","timestamp":T})";
const std::string NO_JSON(ONLY_JSON_MESSAGE);
const std::string NO_ID(SPECIFY_ID_MESSAGE);

// The refusals come in a fixed order, log nothing and run nothing. They need
// no privilege: the caller's uid is passed in, and a directory that is not
// the proc filesystem stands for a process outside the host's namespace.
TEST_F(RequestFlow, RefusalsComeInOrderAndDoNothing) {
    // Running in a container can make the real check fail. Cases that expect it to pass are then
    // skipped, while the ones using not-proc still run.
    const bool on_host = core::in_initial_user_namespace("/proc");
    const struct {
        const char* why;
        Cli cli;
        std::uint32_t uid;
        bool outside;  // the namespace check fails
        // Refers to one of the constants above, which outlive the table.
        const std::string& answer;
        int status;  // 0 for a JSON answer, 255 for a plain-text message
    } cases[] = {
        {"without --json, root", request(false, 1001), 0, false, NO_JSON, 255},
        {"without --json, a user", request(false, std::nullopt), 1001, false, NO_JSON, 255},
        {"without --json even outside the host's namespace", request(false, std::nullopt), 0, true,
         NO_JSON, 255},
        {"root outside the host's namespace", request(true, 1001), 0, true, DENIED, 0},
        {"root without --id outside the host's namespace", request(true, std::nullopt), 0, true,
         DENIED, 0},
        {"a user outside the host's namespace", request(true, std::nullopt, "false"), 1001, true,
         DENIED, 0},
        {"root without --id, a query", request(true, std::nullopt), 0, false, NO_ID, 255},
        {"root without --id, a set", request(true, std::nullopt, "false"), 0, false, NO_ID, 255},
    };
    // The order shows in the cases that break two rules at once: without --json and outside the
    // namespace the answer is NO_JSON, and root without --id outside the namespace gets DENIED,
    // not NO_ID.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.outside && !on_host) continue;
        // A new capture per case, so the events checked below belong to this request alone.
        CapturedLog log;
        const Outcome got = answer(c.cli, c.uid, c.outside ? not_proc : "/proc");
        EXPECT_EQ(got.line, c.answer);
        EXPECT_EQ(got.exit_status, c.status);
        EXPECT_TRUE(log.events().empty());
        EXPECT_EQ(calls(), "");
    }
}

// Whether the caller is the host's root is decided in the flow, and the
// policy and the entry programs follow that decision.
TEST_F(RequestFlow, TheCallerDecidedOnceChoosesEveryRoad) {
    // All four cases need the namespace check to pass, so the test is skipped as a whole.
    if (!core::in_initial_user_namespace("/proc"))
        GTEST_SKIP() << "this process does not run in the host's initial user namespace";
    // getpwuid returns storage that a later lookup may overwrite, so the name and home are copied
    // out before any request runs.
    const passwd* nobody = ::getpwuid(65534);
    if (nobody == nullptr) GTEST_SKIP() << "no account with uid 65534";
    const std::string name = nobody->pw_name;
    const std::string home = nobody->pw_dir;
    // The scripts merely record mkdir and touch, so nothing is created in this account's real
    // home. The user's query, which runs after root's set, therefore still expects notifyUser to
    // be true.
    const std::string marker = home + "/.zunstats";

    // The calls column tells the roads apart. Root's query runs helper and a user's query runs
    // reader; root's set passes the account name to enter_user, while a user's set runs enter
    // without a name. In the third case --id 0 is given, yet the events show uid 65534, the
    // caller's own.
    const struct {
        const char* why;
        Cli cli;
        std::uint32_t uid;
        std::string answer;  // empty: any success
        std::string calls;
        std::vector<std::string> events;
    } cases[] = {
        {"root's query reads the settings itself",
         request(true, 0),
         0,
         "",
         "helper user-info-sys 0\nhelper admins\n",
         {"INFO processing request uid=0 caller_uid=0", "INFO querying notification settings uid=0",
          "INFO checked notifications_allowed username=\"root\" reseller=\"res1\" "
          "source=\"admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)\" "
          "allowed=false"}},
        {"root's set enters the named account",
         request(true, 65534, "false"),
         0,
         R"({"result":"success","timestamp":T})",
         "enter_user " + name + " mkdir -p " + marker + "\nenter_user " + name + " touch " +
             marker + "/zunstats_notifications_off\n",
         {"INFO processing request uid=65534 caller_uid=0",
          "INFO setting notification preference uid=65534 notify=false",
          "INFO creating opt-out marker uid=65534 username=\"" + name + "\"",
          "INFO notification preference updated uid=65534 notify=false"}},
        {"a user's query asks the settings reader, and --id is ignored",
         request(true, 0),
         65534,
         R"({"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true})",
         "reader notification_allowed\n",
         {"INFO processing request uid=65534 caller_uid=65534",
          "INFO querying notification settings uid=65534",
          "INFO checked notifications_allowed via configs_reader allowed=true"}},
        {"a user's set enters their own",
         request(true, std::nullopt, "FALSE"),
         65534,
         R"({"result":"success","timestamp":T})",
         "enter mkdir -p " + marker + "\nenter touch " + marker + "/zunstats_notifications_off\n",
         {"INFO processing request uid=65534 caller_uid=65534",
          "INFO setting notification preference uid=65534 notify=false",
          "INFO creating opt-out marker uid=65534 username=\"" + name + "\"",
          "INFO notification preference updated uid=65534 notify=false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The scripts append, so the record of the previous case has to go first. Removing a file
        // that does not exist is not an error.
        std::filesystem::remove(dir.path("calls"));
        CapturedLog log;
        const std::string got = answer(c.cli, c.uid).line;
        // Root's query is checked by its prefix alone; the fields after the result are left open.
        if (c.answer.empty())
            EXPECT_TRUE(got.starts_with(R"({"result":"success",)")) << got;
        else
            EXPECT_EQ(got, c.answer);
        EXPECT_EQ(calls(), c.calls);
        // Compared as a whole list, so a missing, extra or reordered event fails the case.
        EXPECT_EQ(log.events(), c.events);
    }
}

}  // namespace
}  // namespace pellwick::frontend
