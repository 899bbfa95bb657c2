/*
 * Checks which of the five levels a filter lets through for a target, by asking allows() about
 * each level and comparing the answers, written as a five-character string, with the expected one.
 * Values first go through filter_from_env, which always yields a filter because an unusable value
 * falls back to a default. The later tests call parse_filter directly, so that one parsed filter
 * can be tried on several targets.
 */
#include "frontend/log/log_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellwick::frontend {
namespace {

using log::Level;

// Index i here and in LETTERS must mean the same level, so a change to one order needs the same
// change in the other.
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

// A directive naming our target beats a bare level in either order: "info,morvane_pellwick=error"
// and its reverse both give "----E". Of two directives for the same target the later one wins. A
// single unusable directive discards the whole value, so "debug,verbose" gives the default "--IWE"
// and not "-DIWE".
TEST(LogFilter, EnvironmentValueChoosesLevelsForOurTarget) {
    const EnvCase cases[] = {
        {nullptr, "--IWE"},
        {"debug", "-DIWE"},
        {"TRACE", "TDIWE"},
        {"Error", "----E"},
        {"off", "-----"},
        {"warn,,", "---WE"},
        {" info , morvane_pellwick = error ", "----E"},
        {"morvane_pellwick=warn", "---WE"},
        {"info,morvane_pellwick=error", "----E"},
        {"morvane_pellwick=error,info", "----E"},
        {"error,morvane_pellwick=debug", "-DIWE"},
        {"morvane=trace,morvane_pellwick=off", "-----"},
        {"morvane_pellwick", "TDIWE"},
        {"warn,morvane_pellwick=debug,morvane_pellwick=error", "----E"},
        {"other=trace", "-----"},
        {"morvane_pellwick_extra=trace", "-----"},
        {"", "-----"},
        {",", "-----"},
        // Unusable: the default applies.
        {"inf", "--IWE"},
        {"morvane_pellwick=inf", "--IWE"},
        {"debug,verbose", "--IWE"},
        {"error,=debug", "--IWE"},
        {"morvane_pellwick=warn=error", "--IWE"},
        {"morvane_pellwick[request]=debug", "--IWE"},
        {"[{uid=1000}]=trace", "--IWE"},
        {"morvane_pellwick{uid}=error", "--IWE"},
        {"error,\xFF", "--IWE"},
        {"debug\xC3", "--IWE"},
        {"d\xC3\xA9"
         "bug",
         "--IWE"},
        {"5", "--IWE"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        EXPECT_EQ(passing(filter_from_env(c.value), log::TARGET), c.ours);
    }
}

// A prefix is compared as plain text, not by "::" parts, so "other=off" also silences "otherwise".
// "morvane_pellwick::flow::inner" matches both "morvane" and "morvane_pellwick::flow", and the
// longer one sets it to error.
TEST(LogFilter, LongestMatchingTargetPrefixDecides) {
    const auto filter = parse_filter("warn,morvane=debug,morvane_pellwick::flow=error,other=off");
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
