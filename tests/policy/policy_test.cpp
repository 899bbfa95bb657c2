/*
 * Tests notifications_allowed with real settings files in a temporary directory and a shell script
 * in place of the control panel's helper. The fixture writes the replies and the script plays them
 * back, so a test picks the reseller, the administrators and the settings, then checks the answer
 * and the one event that names the deciding setting. Other tests check the order of the helper's
 * calls, which way each kind of caller is sent, and which failures end the evaluation. The helper
 * and the reader script append to the same "calls" file, which shows what ran and in what order.
 */
#include "policy/policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/captured_log.hpp"
#include "common/test_support.hpp"
#include "core/accounts.hpp"

namespace pellwick::policy {
namespace {

using testing::CapturedLog;
using testing::TempDir;

// The control panel's helper: answers each sub-command from <name>.out and
// exits with <name>.status, recording every call in "calls".
constexpr std::string_view FAKE_HELPER = R"sh(d=$(dirname "$0")
echo "$*" >>"$d/calls"
case "$1" in user-info-sys) f=lookup ;; admins) f=admins ;; *) exit 9 ;; esac
cat "$d/$f.out" 2>/dev/null
exit "$(cat "$d/$f.status" 2>/dev/null || echo 0)")sh";

class PolicyTest : public testing::ChildHygiene {
  protected:
    void SetUp() override {
        // This override hides the base version, so the base's own setup runs only because it is
        // called here.
        ChildHygiene::SetUp();
        std::filesystem::create_directory(dir_.path("resellers.d"));
        dir_.script("helper", FAKE_HELPER);
    }

    // Sets the two replies but no exit status; while no status file exists, the helper exits with
    // 0, so both queries succeed.
    void panel(std::string_view reseller_reply, std::string_view admins_reply) {
        dir_.write("lookup.out", reseller_reply);
        dir_.write("admins.out", admins_reply);
    }

    // Asked by the host's root, whoever runs the test.
    std::expected<bool, std::string> allowed_for(std::string_view user) {
        // A fresh object for each call, so nothing an earlier lookup may have left in it can
        // affect this one.
        core::Accounts accounts;
        return notifications_allowed(HOST_ROOT, sources_, accounts, user, testing::TIME_LIMIT);
    }

    static constexpr core::Caller HOST_ROOT{.uid = 0, .host_root = true};

    // sources_ is built from these four strings, and members are initialised in the order of their
    // declaration, so they must stay above it.
    const std::string admin_config_ = dir_.path("Pellwick.cfg");
    const std::string reseller_dir_ = dir_.path("resellers.d");
    const std::string helper_ = dir_.path("helper");
    // SetUp puts no script here. If a test for the host's root took the reader's way by mistake,
    // it would find no program to start and get an error instead of an answer.
    const std::string reader_ = dir_.path("reader");
    PolicySources sources_{.admin_config = admin_config_,
                           .reseller_config_dir = reseller_dir_,
                           .helper = helper_,
                           .configs_reader = reader_};
};

struct DecisionCase {
    const char* why;
    // With a status other than 0 the reply is ignored, however well formed, and the reseller is
    // taken to be root.
    const char* lookup_reply;
    int lookup_status;
    // A failed query and an empty list differ: after a failure root counts as an administrator,
    // while "[]" means that nobody does.
    const char* admins_reply;
    int admins_status;
    const char* admin_settings;  // nullptr: no file
    // Maps a reseller's name to the content of its file, resellers.d/<name>_Pellwick.cfg.
    std::map<std::string, std::string> reseller_settings;
    bool allowed;
    // The name expected in the log, which is the decoded one where the reply held an invalid byte.
    const char* reseller;
    const char* source;
};

// Expected when the reseller is among the administrators; a file in that reseller's name is then
// not consulted.
constexpr const char* ADMIN = "admin NOTIFY_CUSTOMER";
// Expected when the reseller is no administrator and has no file, or one without a single key.
constexpr const char* INCLUDE = "admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)";
// Expected as soon as the reseller's file holds some key, even another one; a missing
// NOTIFY_CUSTOMERS_ON_FAULTS then means no, and the administrator's settings are not asked.
constexpr const char* FAULTS = "reseller NOTIFY_CUSTOMERS_ON_FAULTS";
constexpr const char* RES1 = R"({"users":[{"reseller":"res1"}]})";
constexpr const char* OF_ADMIN = R"({"users":[{"reseller":"admin1"}]})";

TEST_F(PolicyTest, ExactlyOneSettingDecides) {
    // Most cases set a setting that must not decide to the opposite value, so reading the wrong
    // one changes the answer. For example, the file named with the raw byte FF says no, while the
    // one named with its decoded form, EF BF BD, says yes and must win. Between them the cases
    // take yes, true, 1 and Y as consent, and an absent key as refusal.
    const DecisionCase cases[] = {
        {.why = "an administrator's customer: the administrator's own reseller file plays no part",
         .lookup_reply = OF_ADMIN,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_CUSTOMER=yes\n",
         .reseller_settings = {{"admin1", "NOTIFY_CUSTOMERS_ON_FAULTS=no\n"}},
         .allowed = true,
         .reseller = "admin1",
         .source = ADMIN},
        {.why = "a reseller without a file",
         .lookup_reply = RES1,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_CUSTOMER=no\nNOTIFY_INCLUDE_RESELLER_CUSTOMER=true\n",
         .reseller_settings = {},
         .allowed = true,
         .reseller = "res1",
         .source = INCLUDE},
        {.why = "a reseller file with other keys only: its absent key decides",
         .lookup_reply = RES1,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_INCLUDE_RESELLER_CUSTOMER=true\n",
         .reseller_settings = {{"res1", "OTHER=1\n"}},
         .allowed = false,
         .reseller = "res1",
         .source = FAULTS},
        {.why = "a reseller file of comments counts as none",
         .lookup_reply = RES1,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_INCLUDE_RESELLER_CUSTOMER=yes\n",
         .reseller_settings = {{"res1", "# NOTIFY_CUSTOMERS_ON_FAULTS=no\n\n"}},
         .allowed = true,
         .reseller = "res1",
         .source = INCLUDE},
        {.why = "the reseller's own setting, whatever the administrator says",
         .lookup_reply = RES1,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no\n",
         .reseller_settings = {{"res1", "NOTIFY_CUSTOMERS_ON_FAULTS=1\n"}},
         .allowed = true,
         .reseller = "res1",
         .source = FAULTS},
        {.why = "a reseller named with an invalid byte: its file is found by the decoded name",
         .lookup_reply = "{\"users\":[{\"reseller\":\"res\xff-1\"}]}",
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_INCLUDE_RESELLER_CUSTOMER=no\n",
         .reseller_settings = {{"res\xef\xbf\xbd-1", "NOTIFY_CUSTOMERS_ON_FAULTS=yes\n"},
                               {"res\xff-1", "NOTIFY_CUSTOMERS_ON_FAULTS=no\n"}},
         .allowed = true,
         .reseller = "res\xef\xbf\xbd-1",
         .source = FAULTS},
        {.why = "both panel queries fail: root, among the administrators",
         .lookup_reply = RES1,
         .lookup_status = 1,
         .admins_reply = R"(["admin1"])",
         .admins_status = 1,
         .admin_settings = "NOTIFY_CUSTOMER=Y\n",
         .reseller_settings = {},
         .allowed = true,
         .reseller = "root",
         .source = ADMIN},
        {.why = "the reseller query fails but root is not listed: root is a reseller",
         .lookup_reply = "",
         .lookup_status = 1,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_CUSTOMER=yes\n",
         .reseller_settings = {{"root", "NOTIFY_CUSTOMERS_ON_FAULTS=true\n"}},
         .allowed = true,
         .reseller = "root",
         .source = FAULTS},
        {.why = "an empty administrators list holds nobody",
         .lookup_reply = OF_ADMIN,
         .lookup_status = 0,
         .admins_reply = "[]",
         .admins_status = 0,
         .admin_settings = "NOTIFY_CUSTOMER=yes\n",
         .reseller_settings = {},
         .allowed = false,
         .reseller = "admin1",
         .source = INCLUDE},
        {.why = "names compare case-sensitively",
         .lookup_reply = R"({"users":[{"reseller":"Admin1"}]})",
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = "NOTIFY_CUSTOMER=yes\n",
         .reseller_settings = {},
         .allowed = false,
         .reseller = "Admin1",
         .source = INCLUDE},
        {.why = "no settings file anywhere",
         .lookup_reply = RES1,
         .lookup_status = 0,
         .admins_reply = R"(["admin1"])",
         .admins_status = 0,
         .admin_settings = nullptr,
         .reseller_settings = {},
         .allowed = false,
         .reseller = "res1",
         .source = INCLUDE},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases share one directory, so files of the case before must go first: a leftover
        // res1 file would decide in place of the administrator's setting.
        std::filesystem::remove_all(reseller_dir_);
        std::filesystem::create_directory(reseller_dir_);
        // A case with a null admin_settings writes no file and needs it to be absent; removing a
        // file that does not exist is no error.
        std::filesystem::remove(admin_config_);
        panel(c.lookup_reply, c.admins_reply);
        // Both statuses are written for every case, or the 1 of a failed query would stay in force
        // for the cases after it.
        dir_.write("lookup.status", std::to_string(c.lookup_status));
        dir_.write("admins.status", std::to_string(c.admins_status));
        if (c.admin_settings != nullptr) dir_.write("Pellwick.cfg", c.admin_settings);
        for (const auto& [name, content] : c.reseller_settings)
            dir_.write("resellers.d/" + name + "_Pellwick.cfg", content);

        const CapturedLog log;
        EXPECT_EQ(allowed_for("root"), c.allowed);
        // Exactly one event is expected, so a failed panel query that falls back to root must not
        // log anything of its own.
        const std::vector<std::string> expected{std::string("INFO checked notifications_allowed ") +
                                                "username=\"root\" reseller=\"" + c.reseller +
                                                "\" source=\"" + c.source +
                                                "\" allowed=" + (c.allowed ? "true" : "false")};
        EXPECT_EQ(log.events(), expected);
    }
}

TEST_F(PolicyTest, AsksForTheResellerByUidThenForTheAdministrators) {
    panel(RES1, "[]");
    ASSERT_TRUE(allowed_for("root").has_value());
    // The helper is given root's uid, 0, and not the name that was passed in.
    EXPECT_EQ(testing::read_file(dir_.path("calls")), "user-info-sys 0\nadmins\n");
}

// The caller is decided once, before the policy runs; the policy takes that
// decision as it is, whoever runs the test.
TEST_F(PolicyTest, TheCallerPassedInChoosesTheRoad) {
    // The two ways are set to disagree: res1 has no file and there is no administrator's file, so
    // the settings give false, while the reader script below says true. The answer alone then
    // tells which way was taken.
    panel(RES1, "[]");
    dir_.script(
        "reader",
        R"(echo "reader $*" >>"$(dirname "$0")/calls"; echo '{"notification_allowed":true}')");
    const struct {
        const char* why;
        core::Caller caller;
        std::expected<bool, std::string> answer;
        const char* calls;
        std::vector<std::string> events;
    } cases[] = {
        {.why = "the host's root reads the settings itself",
         .caller = {.uid = 0, .host_root = true},
         .answer = false,
         .calls = "user-info-sys 0\nadmins\n",
         .events = {std::string(
                        "INFO checked notifications_allowed username=\"root\" reseller=\"res1\" "
                        "source=\"") +
                    INCLUDE + "\" allowed=false"}},
        {.why = "a hosting user gets the settings reader's answer",
         .caller = {.uid = 1000, .host_root = false},
         .answer = true,
         .calls = "reader notification_allowed\n",
         .events = {"INFO checked notifications_allowed via configs_reader allowed=true"}},
        {.why = "a uid 0 that is not the host's root gets neither",
         .caller = {.uid = 0, .host_root = false},
         .answer = std::unexpected<std::string>("permission denied"),
         .calls = "",
         .events = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The scripts append to this file, so without the removal a case would also see the calls
        // of those before it. The last case expects no calls at all.
        std::filesystem::remove(dir_.path("calls"));
        const CapturedLog log;
        core::Accounts accounts;
        // The user is root in each case, so only the caller can make the difference.
        EXPECT_EQ(notifications_allowed(c.caller, sources_, accounts, "root", testing::TIME_LIMIT),
                  c.answer);
        EXPECT_EQ(testing::read_file(dir_.path("calls")), c.calls);
        EXPECT_EQ(log.events(), c.events);
    }
}

TEST_F(PolicyTest, FailuresEndTheEvaluationWithTheirText) {
    const CapturedLog log;
    EXPECT_EQ(allowed_for("no-such-account-here"),
              std::unexpected<std::string>("User not found: no-such-account-here"));
    // The length is given because a view made from the bare literal would end at the zero byte.
    // The name must come back whole in the error: 16 bytes of "User not found: " and 5 of the name
    // make 21.
    EXPECT_EQ(allowed_for(std::string_view("ro\0ot", 5)),
              std::unexpected<std::string>(std::string("User not found: ro\0ot", 21)));
    EXPECT_FALSE(std::filesystem::exists(dir_.path("calls")))
        << "no helper may run for an unknown name";

    // This comes after the check on "calls", as the lookup of root below is the first that gets as
    // far as the helper.
    std::filesystem::remove(helper_);
    // A helper that cannot be started ends the evaluation with an error, unlike one that runs and
    // exits with a failure status, for which root is assumed.
    EXPECT_EQ(allowed_for("root"),
              std::unexpected<std::string>(
                  "failed to run cpapi helper: No such file or directory (os error 2)"));
    // The capture spans all three failures, and none of them may log an event; the caller learns
    // of them from the returned text.
    EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace pellwick::policy
