#include "panel/panel_queries.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/test_support.hpp"

namespace pellwick::panel {
namespace {

using testing::TempDir;

using Names = std::vector<std::string>;

// Every run leaves no descriptor and no child behind.
class FindReseller : public testing::ChildHygiene {};
class ListAdmins : public testing::ChildHygiene {};
class PanelQueries : public testing::ChildHygiene {};

TEST_F(FindReseller, AnswersRootWheneverThePanelCannotTell) {
    const struct {
        const char* script;
        std::string reseller;
    } cases[] = {
        {R"(echo '{"users":[{"reseller":"res1"},{"reseller":"res2"}]}')", "res1"},
        {R"(echo '[[{"reseller":"res1","extra":[1,{}]}]]')", "res1"},
        {R"(echo '{"users":[{"reseller":"res1"}]}'; exit 1)", "root"},
        {R"(echo '{"users":[{"reseller":""}]}')", "root"},
        {R"(echo '{"users":[]}')", "root"},
        {R"(echo '{"users":[{"reseller":null}]}')", "root"},
        {"kill -9 $$", "root"},
        {R"(printf '{"users":[{"reseller":"r\377"}]}')", "r\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        dir.script("helper", c.script);
        EXPECT_EQ(find_reseller(dir.path("helper"), 1001, testing::TIME_LIMIT), c.reseller);
    }
}

TEST_F(FindReseller, PassesTheUidInDecimal) {
    TempDir dir;
    dir.script("helper", R"(printf '{"users":[{"reseller":"%s"}]}' "$*")");
    EXPECT_EQ(find_reseller(dir.path("helper"), 0, testing::TIME_LIMIT), "user-info-sys 0");
    EXPECT_EQ(find_reseller(dir.path("helper"), 4294967295u, testing::TIME_LIMIT),
              "user-info-sys 4294967295");
}

TEST_F(ListAdmins, AnswersTheListOrRoot) {
    const struct {
        const char* script;
        Names admins;
    } cases[] = {
        {R"([ "$*" = admins ] && echo '["admin","root"]')", {"admin", "root"}},
        {"echo '[]'", {}},
        {R"(echo '["admin",1]')", {"root"}},
        {R"(echo '["admin"]'; exit 3)", {"root"}},
        {"echo", {"root"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        dir.script("helper", c.script);
        EXPECT_EQ(list_admins(dir.path("helper"), testing::TIME_LIMIT), c.admins);
    }
}

TEST_F(PanelQueries, AHelperThatCannotStartIsTheOnlyFailure) {
    TempDir dir;
    const std::string expected =
        "failed to run cpapi helper: No such file or directory (os error 2)";
    EXPECT_EQ(find_reseller(dir.path("missing"), 1, testing::TIME_LIMIT),
              std::unexpected(expected));
    EXPECT_EQ(list_admins(dir.path("missing"), testing::TIME_LIMIT), std::unexpected(expected));
    dir.write("not-executable", "#!/bin/sh\necho '[]'\n", 0644);
    EXPECT_EQ(list_admins(dir.path("not-executable"), testing::TIME_LIMIT),
              std::unexpected<std::string>(
                  "failed to run cpapi helper: Permission denied (os error 13)"));
}

}  // namespace
}  // namespace pellwick::panel
