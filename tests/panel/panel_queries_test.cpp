#include "panel/panel_queries.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/test_support.hpp"

namespace pellwick::panel {
namespace {

using testing::TempDir;

// Every run leaves no descriptor and no child behind.
class FindReseller : public testing::ChildHygiene {};
class ResellerIsAdmin : public testing::ChildHygiene {};
class PanelQueries : public testing::ChildHygiene {};

TEST_F(FindReseller, AnswersRootWheneverThePanelCannotTell) {
    const struct {
        const char* script;
        std::string reseller;
    } cases[] = {
        {.script = R"(echo '{"users":[{"reseller":"res1"},{"reseller":"res2"}]}')",
         .reseller = "res1"},
        {.script = R"(echo '[[{"reseller":"res1","extra":[1,{}]}]]')", .reseller = "res1"},
        {.script = R"(echo '{"users":[{"reseller":"res1"}]}'; exit 1)", .reseller = "root"},
        {.script = R"(echo '{"users":[{"reseller":""}]}')", .reseller = "root"},
        {.script = R"(echo '{"users":[]}')", .reseller = "root"},
        {.script = R"(echo '{"users":[{"reseller":null}]}')", .reseller = "root"},
        {.script = "kill -9 $$", .reseller = "root"},
        {.script = R"(printf '{"users":[{"reseller":"r\377"}]}')", .reseller = "r\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir const dir;
        dir.script("helper", c.script);
        const auto reseller = find_reseller(dir.path("helper"), 1001, testing::TIME_LIMIT);
        ASSERT_TRUE(reseller);
        EXPECT_EQ(reseller->text(), c.reseller);
    }
}

TEST_F(FindReseller, PassesTheUidInDecimal) {
    TempDir const dir;
    dir.script("helper", R"(printf '{"users":[{"reseller":"%s"}]}' "$*")");
    EXPECT_EQ(find_reseller(dir.path("helper"), 0, testing::TIME_LIMIT)->bytes, "user-info-sys 0");
    EXPECT_EQ(find_reseller(dir.path("helper"), 4294967295u, testing::TIME_LIMIT)->bytes,
              "user-info-sys 4294967295");
}

// The list the panel gives, or the list holding "root" alone when it cannot
// tell; an empty list holds nobody.
TEST_F(ResellerIsAdmin, LooksTheResellerUpInTheListOrInRootAlone) {
    const struct {
        const char* script;
        std::string reseller;
        bool is_admin;
    } cases[] = {
        {.script = R"([ "$*" = admins ] && echo '["admin","root"]')",
         .reseller = "admin",
         .is_admin = true},
        {.script = R"([ "$*" = admins ] && echo '["admin","root"]')",
         .reseller = "root",
         .is_admin = true},
        {.script = R"(echo '["admin","root"]')", .reseller = "Admin", .is_admin = false},
        {.script = "echo '[]'", .reseller = "root", .is_admin = false},
        {.script = R"(echo '["admin",1]')", .reseller = "admin", .is_admin = false},
        {.script = R"(echo '["admin",1]')", .reseller = "root", .is_admin = true},
        {.script = R"(echo '["admin"]'; exit 3)", .reseller = "root", .is_admin = true},
        {.script = R"(echo '["admin"]'; exit 3)", .reseller = "admin", .is_admin = false},
        {.script = "echo", .reseller = "root", .is_admin = true},
        // Names compare as their decodings: any invalid byte is U+FFFD.
        {.script = R"(printf '["a\376","b"]')", .reseller = "a\xFF", .is_admin = true},
        {.script = R"(printf '["a\357\277\275"]')", .reseller = "a\xFF", .is_admin = true},
        {.script = R"(printf '["a\376"]')", .reseller = "a", .is_admin = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script + (" / " + c.reseller));
        TempDir const dir;
        dir.script("helper", c.script);
        EXPECT_EQ(reseller_is_admin(dir.path("helper"), PanelName{.bytes = c.reseller},
                                    testing::TIME_LIMIT),
                  c.is_admin);
    }
}

TEST_F(PanelQueries, AHelperThatCannotStartIsTheOnlyFailure) {
    TempDir const dir;
    const std::string expected =
        "failed to run cpapi helper: No such file or directory (os error 2)";
    const PanelName root{.bytes = "root"};
    EXPECT_EQ(find_reseller(dir.path("missing"), 1, testing::TIME_LIMIT).error(), expected);
    EXPECT_EQ(reseller_is_admin(dir.path("missing"), root, testing::TIME_LIMIT),
              std::unexpected(expected));
    dir.write("not-executable", "#!/bin/sh\necho '[]'\n", 0644);
    EXPECT_EQ(reseller_is_admin(dir.path("not-executable"), root, testing::TIME_LIMIT),
              std::unexpected<std::string>(
                  "failed to run cpapi helper: Permission denied (os error 13)"));
}

}  // namespace
}  // namespace pellwick::panel
