/*
 * Drives run_in_user_filesystem against small shell scripts that stand in for the entry programs,
 * so no real account or mount is entered. The scripts live in the fixture's directory, and the
 * ones built by entry_program append their command line to a "calls" file there, which shows which
 * program ran and with what arguments. Other scripts fail on purpose, and both the returned error
 * and the captured log are compared with exact text. A program that a test never creates serves as
 * the missing one.
 */
#include "core/user_filesystem.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/captured_log.hpp"
#include "common/test_support.hpp"

namespace pellwick::core {
namespace {

using testing::CapturedLog;
using testing::TempDir;

// An entry program that records its arguments, then behaves as "behaviour".
std::string entry_program(std::string_view behaviour) {
    // $* joins the arguments with single spaces, so the path's own space shows up bare in the
    // expected calls.
    return R"(echo "$0 $*" >>"$(dirname "$0")/calls")" + std::string("\n") + std::string(behaviour);
}

class UserFilesystem : public testing::ChildHygiene {
  protected:
    // dir_ comes from the base class, so it exists before these initialisers run. Both strings
    // must stay declared above programs_, since members are initialised in declaration order.
    const std::string enter_user_ = dir_.path("kelpfs_enter_user");
    const std::string enter_ = dir_.path("kelpfs_enter");
    // Kept as members: EntryPrograms only views its paths.
    const EntryPrograms programs_{.enter_user = enter_user_, .enter = enter_};
    const std::vector<std::string> mkdir_{"mkdir", "-p", "/home/u 1/.zunstats"};
};

constexpr core::Caller HOST_ROOT{.uid = 0, .host_root = true};
constexpr core::Caller USER{.uid = 1001, .host_root = false};

// The entry program follows the caller passed in, whoever runs the test.
TEST_F(UserFilesystem, TheCallerPassedInChoosesTheEntryProgram) {
    // The output on stdout must not affect the result, which is still expected to be a plain
    // success.
    dir_.script("kelpfs_enter_user", entry_program("echo ignored output"));
    dir_.script("kelpfs_enter", entry_program(""));
    const struct {
        const char* why;
        core::Caller caller;
        std::expected<void, std::string> result;
        std::string calls;
    } cases[] = {
        {.why = "the host's root enters the named account",
         .caller = HOST_ROOT,
         .result = {},
         .calls = enter_user_ + " user1 mkdir -p /home/u 1/.zunstats\n"},
        {.why = "anyone else enters their own",
         .caller = USER,
         .result = {},
         .calls = enter_ + " mkdir -p /home/u 1/.zunstats\n"},
        {.why = "a uid 0 that is not the host's root enters nothing",
         .caller = {.uid = 0, .host_root = false},
         .result = std::unexpected<std::string>("permission denied"),
         .calls = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The scripts append, so a line left by the previous case would show up in this one.
        std::filesystem::remove(dir_.path("calls"));
        EXPECT_EQ(run_in_user_filesystem(c.caller, programs_, "user1", mkdir_, testing::TIME_LIMIT),
                  c.result);
        EXPECT_EQ(testing::read_file(dir_.path("calls")), c.calls);
    }
}

TEST_F(UserFilesystem, FailuresCarryTheirText) {
    {
        // This must run before the loop below, which creates kelpfs_enter. The missing program is
        // expected to log nothing.
        const CapturedLog log;
        EXPECT_EQ(run_in_user_filesystem(USER, programs_, "u", mkdir_, testing::TIME_LIMIT),
                  std::unexpected<std::string>("kelpfs_enter not found in PATH"));
        EXPECT_TRUE(log.events().empty());
    }
    const struct {
        const char* behaviour;
        std::string failure;
        std::vector<std::string> events;
    } cases[] = {
        {.behaviour = "echo 'mkdir: denied' >&2; exit 1",
         .failure = "kelpfs command failed: mkdir: denied\n",
         .events = {"ERROR kelpfs command failed error=mkdir: denied\n"}},
        {.behaviour = "exit 2",
         .failure = "kelpfs command failed: ",
         .events = {"ERROR kelpfs command failed error="}},
        {.behaviour = R"(head -c 100000 /dev/zero | tr '\0' e >&2; exit 1)",
         .failure = "kelpfs command failed: " + std::string(65536, 'e') +
                    " [... 34464 more bytes left out]",
         .events = {"ERROR kelpfs command failed error=" + std::string(65536, 'e') +
                    " [... 34464 more bytes left out]"}},
        {.behaviour = R"(printf 'bad \377' >&2; kill -9 $$)",
         .failure = "kelpfs command failed: bad \xEF\xBF\xBD",
         .events = {"ERROR kelpfs command failed error=bad \xEF\xBF\xBD"}},
    };
    // The long case writes 100000 bytes, of which 65536 are kept and 100000 - 65536 = 34464
    // counted as left out. The byte \377 is not valid UTF-8 and comes back as U+FFFD, the bytes EF
    // BF BD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        dir_.script("kelpfs_enter", c.behaviour);
        // A new log for each case keeps earlier events out of the comparison.
        const CapturedLog log;
        EXPECT_EQ(run_in_user_filesystem(USER, programs_, "u", mkdir_, testing::TIME_LIMIT),
                  std::unexpected(c.failure));
        EXPECT_EQ(log.events(), c.events);
    }
}

TEST_F(UserFilesystem, AMissingRootEntryProgramIsAStartFailure) {
    // No script is created in this test, so starting the program fails with ENOENT, which is error
    // 2.
    EXPECT_EQ(run_in_user_filesystem(HOST_ROOT, programs_, "u", mkdir_, testing::TIME_LIMIT),
              std::unexpected("failed to run " + enter_user_ +
                              ": No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace pellwick::core
