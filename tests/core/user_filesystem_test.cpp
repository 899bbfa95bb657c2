#include "core/user_filesystem.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/captured_log.hpp"
#include "common/fake_programs.hpp"

namespace pellwick {
namespace {

using testing::CapturedLog;
using testing::FakeDir;

// An entry program that records its arguments, then behaves as "behaviour".
std::string entry_program(std::string_view behaviour) {
    return R"(echo "$0 $*" >>"$(dirname "$0")/calls")" + std::string("\n") + std::string(behaviour);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UserFilesystem : public testing::ChildHygiene {
  protected:
    FakeDir dir;
    const std::string enter_user = dir.path("kelpfs_enter_user");
    const std::string enter = dir.path("kelpfs_enter");
    // A directory that is not the proc filesystem fails the namespace check,
    // which is how a caller other than the host's root looks. Kept as a
    // member: EntryPrograms only views its paths.
    const std::string not_proc = dir.path(".");
    const std::vector<std::string> mkdir{"mkdir", "-p", "/home/u 1/.zunstats"};
};

TEST_F(UserFilesystem, HostRootEntersTheNamedAccount) {
    if (::getuid() != 0) GTEST_SKIP() << "only the host's root enters other accounts";
    dir.script("kelpfs_enter_user", entry_program("echo ignored output"));
    dir.script("kelpfs_enter", entry_program(""));
    const EntryPrograms programs{enter_user, enter, "/proc"};
    EXPECT_TRUE(run_in_user_filesystem(programs, "user1", mkdir).has_value());
    EXPECT_EQ(read_all(dir.path("calls")), enter_user + " user1 mkdir -p /home/u 1/.zunstats\n");
}

TEST_F(UserFilesystem, ElsewhereTheCallerEntersTheirOwn) {
    dir.script("kelpfs_enter", entry_program(""));
    const EntryPrograms programs{enter_user, enter, not_proc};
    EXPECT_TRUE(run_in_user_filesystem(programs, "user1", mkdir).has_value());
    EXPECT_EQ(read_all(dir.path("calls")), enter + " mkdir -p /home/u 1/.zunstats\n");
}

TEST_F(UserFilesystem, FailuresCarryTheirText) {
    const EntryPrograms as_user{enter_user, enter, not_proc};
    {
        CapturedLog log;
        EXPECT_EQ(run_in_user_filesystem(as_user, "u", mkdir),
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
        EXPECT_EQ(run_in_user_filesystem(as_user, "u", mkdir), std::unexpected(c.failure));
        EXPECT_EQ(log.events(), c.events);
    }
}

TEST_F(UserFilesystem, AMissingRootEntryProgramIsAStartFailure) {
    if (::getuid() != 0) GTEST_SKIP() << "only the host's root uses this entry program";
    const EntryPrograms programs{enter_user, enter, "/proc"};
    EXPECT_EQ(run_in_user_filesystem(programs, "u", mkdir),
              std::unexpected("failed to run " + enter_user +
                              ": No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace pellwick
