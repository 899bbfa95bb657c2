#include "frontend/spelling.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace pellwick::frontend {
namespace {

TEST(EditDistance, CountsASwapOfNeighboursAsOneEdit) {
    const struct {
        std::string_view a;
        std::string_view b;
        std::size_t distance;
    } cases[] = {
        {.a = "", .b = "", .distance = 0},         {.a = "json", .b = "json", .distance = 0},
        {.a = "", .b = "id", .distance = 2},       {.a = "jsno", .b = "json", .distance = 1},
        {.a = "jsn", .b = "json", .distance = 1},  {.a = "jsonx", .b = "json", .distance = 1},
        {.a = "nosj", .b = "json", .distance = 3}, {.a = "ab", .b = "ba", .distance = 1},
        {.a = "abc", .b = "ca", .distance = 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(LikelyMeant, NearNamesCaseAndSeparatorsAndAbbreviations) {
    constexpr std::array<std::string_view, 5> KNOWN{"json", "id", "notifyUser", "help", "version"};
    const struct {
        std::string_view typed;
        std::optional<std::size_t> meant;
    } cases[] = {
        {.typed = "notify-user", .meant = 2},  // case and separators do not count
        {.typed = "NOTIFY_USER", .meant = 2},
        {.typed = "notifyUsr", .meant = 2},  // within two edits of a long name
        {.typed = "notfyusr", .meant = 2},
        {.typed = "notifUsr", .meant = 2},
        {.typed = "notify", .meant = 2},  // an abbreviation of three letters or more
        {.typed = "ver", .meant = 4},
        {.typed = "ve",
         .meant = std::nullopt},  // too short to abbreviate, two edits from a short name
        {.typed = "jsno", .meant = 0},
        {.typed = "jsonxx", .meant = std::nullopt},  // a four-letter name allows one edit only
        {.typed = "ids", .meant = 1},
        {.typed = "x", .meant = std::nullopt},
        {.typed = "hepl", .meant = 3},
        {.typed = "", .meant = std::nullopt},
        {.typed = "completely-else", .meant = std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(likely_meant(c.typed, KNOWN), c.meant) << c.typed;
}

TEST(LikelyMeant, TheNearestWinsAndThenTheFirst) {
    constexpr std::array<std::string_view, 3> KNOWN{"abcde", "abcdx", "abcd"};
    EXPECT_EQ(likely_meant("abcd", KNOWN), 2U);   // exact beats any abbreviation
    EXPECT_EQ(likely_meant("abcdy", KNOWN), 0U);  // both one edit away: the first
}

}  // namespace
}  // namespace pellwick::frontend
