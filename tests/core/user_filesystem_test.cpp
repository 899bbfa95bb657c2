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
    return R"(echo "$0 $*" >>"$(dirname "$0")/calls")" + std::string("\n") + std::string(behaviour);
}

class UserFilesystem : public testing::ChildHygiene {
  protected:
    TempDir dir;
    const std::string enter_user = dir.path("kelpfs_enter_user");
    const std::string enter = dir.path("kelpfs_enter");
    // Kept as members: EntryPrograms only views its paths.
    const EntryPrograms programs{.enter_user = enter_user, .enter = enter};
    const std::vector<std::string> mkdir{"mkdir", "-p", "/home/u 1/.zunstats"};
};

constexpr core::Caller HOST_ROOT{.uid = 0, .host_root = true};
constexpr core::Caller USER{.uid = 1001, .host_root = false};

// The entry program follows the caller passed in, whoever runs the test.
TEST_F(UserFilesystem, TheCallerPassedInChoosesTheEntryProgram) {
    dir.script("kelpfs_enter_user", entry_program("echo ignored output"));
    dir.script("kelpfs_enter", entry_program(""));
    const struct {
        const char* why;
        core::Caller caller;
        std::expected<void, std::string> result;
        std::string calls;
    } cases[] = {
        {"the host's root enters the named account",
         HOST_ROOT,
         {},
         enter_user + " user1 mkdir -p /home/u 1/.zunstats\n"},
        {"anyone else enters their own", USER, {}, enter + " mkdir -p /home/u 1/.zunstats\n"},
        {"a uid 0 that is not the host's root enters nothing",
         {.uid = 0, .host_root = false},
         std::unexpected<std::string>("permission denied"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(dir.path("calls"));
        EXPECT_EQ(run_in_user_filesystem(c.caller, programs, "user1", mkdir, testing::TIME_LIMIT),
                  c.result);
        EXPECT_EQ(testing::read_file(dir.path("calls")), c.calls);
    }
}

TEST_F(UserFilesystem, FailuresCarryTheirText) {
    {
        CapturedLog log;
        EXPECT_EQ(run_in_user_filesystem(USER, programs, "u", mkdir, testing::TIME_LIMIT),
                  std::unexpected<std::string>("kelpfs_enter not found in PATH"));
        EXPECT_TRUE(log.events().empty());
    }
    const struct {
        const char* behaviour;
        std::string failure;
        std::vector<std::string> events;
    } cases[] = {
        {"echo 'mkdir: denied' >&2; exit 1",
         "kelpfs command failed: mkdir: denied\n",
         {"ERROR kelpfs command failed error=mkdir: denied\n"}},
        {"exit 2", "kelpfs command failed: ", {"ERROR kelpfs command failed error="}},
        {R"(head -c 100000 /dev/zero | tr '\0' e >&2; exit 1)",
         "kelpfs command failed: " + std::string(65536, 'e') + " [... 34464 more bytes left out]",
         {"ERROR kelpfs command failed error=" + std::string(65536, 'e') +
          " [... 34464 more bytes left out]"}},
        {R"(printf 'bad \377' >&2; kill -9 $$)",
         "kelpfs command failed: bad \xEF\xBF\xBD",
         {"ERROR kelpfs command failed error=bad \xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        dir.script("kelpfs_enter", c.behaviour);
        CapturedLog log;
        EXPECT_EQ(run_in_user_filesystem(USER, programs, "u", mkdir, testing::TIME_LIMIT),
                  std::unexpected(c.failure));
        EXPECT_EQ(log.events(), c.events);
    }
}

TEST_F(UserFilesystem, AMissingRootEntryProgramIsAStartFailure) {
    EXPECT_EQ(run_in_user_filesystem(HOST_ROOT, programs, "u", mkdir, testing::TIME_LIMIT),
              std::unexpected("failed to run " + enter_user +
                              ": No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace pellwick::core
