/*
 * Table-driven checks of which levels a log filter lets through for a target. A filter is made
 * from text, either by filter_from_env, which falls back to a default when the value is unset or
 * unusable, or by parse_filter, whose result may be empty. passing() then asks allows() about the
 * five levels and packs the answers into one string, so a whole result is compared as a word such
 * as --IWE.
 */
#include "frontend/log/log_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellwick::frontend {
namespace {

using log::Level;

// Kept in the order of LETTERS in passing(), which pairs the two arrays by index.
constexpr Level LEVELS[] = {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error};

// One letter per level that passes, '-' per level that does not, in the
// order TRACE DEBUG INFO WARN ERROR.
std::string passing(const Filter& filter, std::string_view target) {
    static constexpr char LETTERS[] = "TDIWE";
    std::string out;
    for (std::size_t i = 0; i < std::size(LEVELS); ++i)
        out.push_back(allows(filter, LEVELS[i], target) ? LETTERS[i] : '-');
    return out;
}

struct EnvCase {
    const char* value;
    std::string ours;  // for the program's own target
};

// The longest directive target that is a prefix of ours decides, and of two equal ones the later:
// debug then error for morvane_pellwick gives ----E. The prefix works one way only, so
// morvane_pellwick_extra=trace leaves our target unmatched and silent. One bad directive discards
// the whole value, so debug,verbose gives --IWE and not -DIWE.
TEST(LogFilter, EnvironmentValueChoosesLevelsForOurTarget) {
    const EnvCase cases[] = {
        {.value = nullptr, .ours = "--IWE"},
        {.value = "debug", .ours = "-DIWE"},
        {.value = "TRACE", .ours = "TDIWE"},
        {.value = "Error", .ours = "----E"},
        {.value = "off", .ours = "-----"},
        {.value = "warn,,", .ours = "---WE"},
        {.value = " info , morvane_pellwick = error ", .ours = "----E"},
        {.value = "morvane_pellwick=warn", .ours = "---WE"},
        {.value = "info,morvane_pellwick=error", .ours = "----E"},
        {.value = "morvane_pellwick=error,info", .ours = "----E"},
        {.value = "error,morvane_pellwick=debug", .ours = "-DIWE"},
        {.value = "morvane=trace,morvane_pellwick=off", .ours = "-----"},
        {.value = "morvane_pellwick", .ours = "TDIWE"},
        {.value = "warn,morvane_pellwick=debug,morvane_pellwick=error", .ours = "----E"},
        {.value = "other=trace", .ours = "-----"},
        {.value = "morvane_pellwick_extra=trace", .ours = "-----"},
        {.value = "", .ours = "-----"},
        {.value = ",", .ours = "-----"},
        // Unusable: the default applies.
        {.value = "inf", .ours = "--IWE"},
        {.value = "morvane_pellwick=inf", .ours = "--IWE"},
        {.value = "debug,verbose", .ours = "--IWE"},
        {.value = "error,=debug", .ours = "--IWE"},
        {.value = "morvane_pellwick=warn=error", .ours = "--IWE"},
        {.value = "morvane_pellwick[request]=debug", .ours = "--IWE"},
        {.value = "[{uid=1000}]=trace", .ours = "--IWE"},
        {.value = "morvane_pellwick{uid}=error", .ours = "--IWE"},
        {.value = "error,\xFF", .ours = "--IWE"},
        {.value = "debug\xC3", .ours = "--IWE"},
        {.value = "d\xC3\xA9"
                  "bug",
         .ours = "--IWE"},
        {.value = "5", .ours = "--IWE"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        EXPECT_EQ(passing(filter_from_env(c.value), log::TARGET), c.ours);
    }
}

TEST(LogFilter, LongestMatchingTargetPrefixDecides) {
    // Matching is by characters, not by whole names: other=off also silences otherwise. The bare
    // warn has no target, so it catches what no prefix matches, the empty target included.
    const auto filter = parse_filter("warn,morvane=debug,morvane_pellwick::flow=error,other=off");
    // Stops on a parse failure, before the optional is dereferenced.
    ASSERT_TRUE(filter.has_value());
    const std::pair<std::string_view, std::string> cases[] = {
        {"morvane_pellwick", "-DIWE"},
        {"morvane_pellwick::flow", "----E"},
        {"morvane_pellwick::flow::inner", "----E"},
        {"other", "-----"},
        {"otherwise", "-----"},
        {"unrelated", "---WE"},
        {"", "---WE"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(passing(*filter, target), expected);
    }
}

TEST(LogFilter, WithoutALevelOnlyDirectiveUnmatchedTargetsAreRejected) {
    const auto filter = parse_filter("morvane_pellwick=info");
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(passing(*filter, "morvane_pellwick"), "--IWE");
    EXPECT_EQ(passing(*filter, "elsewhere"), "-----");
}

}  // namespace
}  // namespace pellwick::frontend
