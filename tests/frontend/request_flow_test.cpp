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
    void SetUp() override {
        ChildHygiene::SetUp();
        // A shell line that starts every script: "helper" run with "admins" appends "helper
        // admins" to the calls file beside it. Appending keeps the calls of different programs in
        // the order they were made.
        const std::string record = R"(echo "$(basename "$0") $*" >>"$(dirname "$0")/calls")";
        // Arguments that match neither pattern are recorded and get no output, still with exit
        // status 0.
        dir_.script("helper", record + R"(
case "$1" in user-info-sys) echo '{"users":[{"reseller":"res1"}]}' ;; admins) echo '[]' ;; esac)");
        dir_.script("reader", record + "\necho '{\"notification_allowed\":true}'");
        // The two entry programs record the command handed to them and do not run it, so a case
        // that sets a preference leaves the real account's home directory untouched.
        dir_.script("enter_user", record);
        dir_.script("enter", record);
        // Left empty, so no reseller has a config of its own; root's query below expects the log
        // to say "no reseller config".
        std::filesystem::create_directory(dir_.path("resellers.d"));
        std::filesystem::create_directory(dir_.path("not-proc"));
    }

    // Relies on read_file giving an empty string when no script has run yet and the file does not
    // exist.
    std::string calls() const { return testing::read_file(dir_.path("calls")); }

    // The outcome with its line's timestamp replaced by T.
    Outcome answer(const Cli& cli, std::uint32_t real_uid, std::string_view proc = "/proc") {
        const HostPaths host{.proc = proc,
                             .helper = helper_,
                             .configs_reader = reader_,
                             .admin_config = admin_config_,
                             .reseller_config_dir = reseller_dir_,
                             .enter_user = enter_user_,
                             .enter = enter_};
        Outcome outcome = handle_request(cli, real_uid, host, testing::TIME_LIMIT);
        // Only the digits after the key change, so a JSON line can be compared as a whole, while a
        // plain-text message passes through as it is.
        outcome.line = std::regex_replace(outcome.line, std::regex(R"("timestamp":[0-9]+)"),
                                          R"("timestamp":T)");
        return outcome;
    }

    // These are paths only, built with the fixture; the scripts and directories behind them appear
    // in SetUp.
    const std::string helper_ = dir_.path("helper");
    const std::string reader_ = dir_.path("reader");
    const std::string admin_config_ = dir_.path("Pellwick.cfg");
    const std::string reseller_dir_ = dir_.path("resellers.d");
    const std::string enter_user_ = dir_.path("enter_user");
    const std::string enter_ = dir_.path("enter");
    const std::string not_proc_ = dir_.path("not-proc");
};

// With no notify_user the request is a query, with one it is a set; an empty id stands for a
// command line without --id.
Cli request(bool json, std::optional<std::uint32_t> id,
            std::optional<std::string> notify_user = std::nullopt) {
    Cli cli;
    cli.json = json;
    cli.id = id;
    cli.notify_user = std::move(notify_user);
    return cli;
}

const std::string DENIED = R"({"result":"error: permission denied","timestamp":T})";
const std::string NO_JSON(ONLY_JSON_MESSAGE);
const std::string NO_ID(SPECIFY_ID_MESSAGE);

// The refusals come in a fixed order, log nothing and run nothing. They need
// no privilege: the caller's uid is passed in, and a directory that is not
// the proc filesystem stands for a process outside the host's namespace.
TEST_F(RequestFlow, RefusalsComeInOrderAndDoNothing) {
    // Cases with outside = false read the real /proc and hold only in the initial namespace; the
    // others can run anywhere.
    const bool on_host = core::in_initial_user_namespace("/proc");
    // Cases that break two rules at once pin the order: without --json outside the namespace the
    // answer is NO_JSON, and root without --id outside it gets DENIED, so the checks run --json,
    // namespace, --id.
    const struct {
        const char* why;
        Cli cli;
        std::uint32_t uid;
        bool outside;  // the namespace check fails
        const std::string& answer;
        int status;  // 0 for a JSON answer, 255 for a plain-text message
    } cases[] = {
        {.why = "without --json, root",
         .cli = request(false, 1001),
         .uid = 0,
         .outside = false,
         .answer = NO_JSON,
         .status = 255},
        {.why = "without --json, a user",
         .cli = request(false, std::nullopt),
         .uid = 1001,
         .outside = false,
         .answer = NO_JSON,
         .status = 255},
        {.why = "without --json even outside the host's namespace",
         .cli = request(false, std::nullopt),
         .uid = 0,
         .outside = true,
         .answer = NO_JSON,
         .status = 255},
        {.why = "root outside the host's namespace",
         .cli = request(true, 1001),
         .uid = 0,
         .outside = true,
         .answer = DENIED,
         .status = 0},
        {.why = "root without --id outside the host's namespace",
         .cli = request(true, std::nullopt),
         .uid = 0,
         .outside = true,
         .answer = DENIED,
         .status = 0},
        {.why = "a user outside the host's namespace",
         .cli = request(true, std::nullopt, "false"),
         .uid = 1001,
         .outside = true,
         .answer = DENIED,
         .status = 0},
        {.why = "root without --id, a query",
         .cli = request(true, std::nullopt),
         .uid = 0,
         .outside = false,
         .answer = NO_ID,
         .status = 255},
        {.why = "root without --id, a set",
         .cli = request(true, std::nullopt, "false"),
         .uid = 0,
         .outside = false,
         .answer = NO_ID,
         .status = 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.outside && !on_host) continue;
        const CapturedLog log;
        // The conditional yields a temporary std::string, which lives until the whole statement
        // ends, so the view taken by answer() stays valid during the call.
        const Outcome got = answer(c.cli, c.uid, c.outside ? not_proc_ : "/proc");
        EXPECT_EQ(got.line, c.answer);
        EXPECT_EQ(got.exit_status, c.status);
        EXPECT_TRUE(log.events().empty());
        // The file is not cleared between cases, so a program started by an earlier case would
        // show up here too.
        EXPECT_EQ(calls(), "");
    }
}

// Whether the caller is the host's root is decided in the flow, and the
// policy and the entry programs follow that decision.
TEST_F(RequestFlow, TheCallerDecidedOnceChoosesEveryRoad) {
    if (!core::in_initial_user_namespace("/proc"))
        GTEST_SKIP() << "this process does not run in the host's initial user namespace";
    const passwd* nobody = ::getpwuid(65534);
    if (nobody == nullptr) GTEST_SKIP() << "no account with uid 65534";
    // Copied at once, because getpwuid returns static storage that a later account lookup may
    // overwrite.
    const std::string name = nobody->pw_name;
    const std::string home = nobody->pw_dir;
    // The directory that holds the opt-out file: a set with "false" is expected to make it with
    // mkdir -p first and then touch zunstats_notifications_off inside it.
    const std::string marker = home + "/.zunstats";

    const struct {
        const char* why;
        Cli cli;
        std::uint32_t uid;
        std::string answer;  // empty: any success
        // The full text of the calls file, order included. Root's set goes through enter_user with
        // the account name before the command, a user's own set through enter without a name.
        std::string calls;
        std::vector<std::string> events;
    } cases[] = {
        {.why = "root's query reads the settings itself",
         .cli = request(true, 0),
         .uid = 0,
         .answer = "",
         .calls = "helper user-info-sys 0\nhelper admins\n",
         .events = {"INFO processing request uid=0 caller_uid=0",
                    "INFO querying notification settings uid=0",
                    "INFO checked notifications_allowed username=\"root\" reseller=\"res1\" "
                    "source=\"admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)\" "
                    "allowed=false"}},
        {.why = "root's set enters the named account",
         .cli = request(true, 65534, "false"),
         .uid = 0,
         .answer = R"({"result":"success","timestamp":T})",
         .calls = "enter_user " + name + " mkdir -p " + marker + "\nenter_user " + name +
                  " touch " + marker + "/zunstats_notifications_off\n",
         .events = {"INFO processing request uid=65534 caller_uid=0",
                    "INFO setting notification preference uid=65534 notify=false",
                    "INFO creating opt-out marker uid=65534 username=\"" + name + "\"",
                    "INFO notification preference updated uid=65534 notify=false"}},
        {.why = "a user's query asks the settings reader, and --id is ignored",
         .cli = request(true, 0),
         .uid = 65534,
         .answer =
             R"({"result":"success","timestamp":T,"notifyUser":true,"notificationsAllowed":true})",
         .calls = "reader notification_allowed\n",
         .events = {"INFO processing request uid=65534 caller_uid=65534",
                    "INFO querying notification settings uid=65534",
                    "INFO checked notifications_allowed via configs_reader allowed=true"}},
        {.why = "a user's set enters their own",
         .cli = request(true, std::nullopt, "FALSE"),
         .uid = 65534,
         .answer = R"({"result":"success","timestamp":T})",
         .calls = "enter mkdir -p " + marker + "\nenter touch " + marker +
                  "/zunstats_notifications_off\n",
         .events = {"INFO processing request uid=65534 caller_uid=65534",
                    "INFO setting notification preference uid=65534 notify=false",
                    "INFO creating opt-out marker uid=65534 username=\"" + name + "\"",
                    "INFO notification preference updated uid=65534 notify=false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The scripts append, so lines of the previous case would otherwise be compared again;
        // removing a file that is not there is no error, which covers the first pass.
        std::filesystem::remove(dir_.path("calls"));
        // Made anew for each case and before the request, so that events() holds this case's lines
        // alone.
        const CapturedLog log;
        const std::string got = answer(c.cli, c.uid).line;
        if (c.answer.empty())
            EXPECT_TRUE(got.starts_with(R"({"result":"success",)")) << got;
        else
            EXPECT_EQ(got, c.answer);
        EXPECT_EQ(calls(), c.calls);
        // Compares the whole list, so an extra, missing or reordered event fails the case as well.
        EXPECT_EQ(log.events(), c.events);
    }
}

}  // namespace
}  // namespace pellwick::frontend
