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
        {"", "", 0},         {"json", "json", 0}, {"", "id", 2},
        {"jsno", "json", 1}, {"jsn", "json", 1},  {"jsonx", "json", 1},
        {"nosj", "json", 3}, {"ab", "ba", 1},     {"abc", "ca", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(LikelyMeant, NearNamesCaseAndSeparatorsAndAbbreviations) {
    constexpr std::array<std::string_view, 5> known{"json", "id", "notifyUser", "help", "version"};
    const struct {
        std::string_view typed;
        std::optional<std::size_t> meant;
    } cases[] = {
        {"notify-user", 2},  // case and separators do not count
        {"NOTIFY_USER", 2},
        {"notifyUsr", 2},  // within two edits of a long name
        {"notfyusr", 2},
        {"notifUsr", 2},
        {"notify", 2},  // an abbreviation of three letters or more
        {"ver", 4},
        {"ve", std::nullopt},  // too short to abbreviate, two edits from a short name
        {"jsno", 0},
        {"jsonxx", std::nullopt},  // a four-letter name allows one edit only
        {"ids", 1},
        {"x", std::nullopt},
        {"hepl", 3},
        {"", std::nullopt},
        {"completely-else", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(likely_meant(c.typed, known), c.meant) << c.typed;
}

TEST(LikelyMeant, TheNearestWinsAndThenTheFirst) {
    constexpr std::array<std::string_view, 3> known{"abcde", "abcdx", "abcd"};
    EXPECT_EQ(likely_meant("abcd", known), 2U);   // exact beats any abbreviation
    EXPECT_EQ(likely_meant("abcdy", known), 0U);  // both one edit away: the first
}

}  // namespace
}  // namespace pellwick::frontend
