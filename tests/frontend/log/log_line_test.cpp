/*
 * Checks the exact text that log events are turned into. line_of() wraps a level, message and
 * fields in an Event and passes it to format_log_line, and the tests compare the whole result, so
 * a stray space or a missing newline fails too. Tests that are not about time share one fixed
 * time, which keeps the start of their lines constant; the others supply their own, one of them
 * calling format_log_time directly.
 */
#include "frontend/log/log_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pellwick::frontend {
namespace {

using namespace std::chrono;

// 2025-03-01T10:20:30.123456Z
const system_clock::time_point EXAMPLE_TIME =
    sys_days{year{2025} / March / 1} + hours(10) + minutes(20) + seconds(30) + microseconds(123456);

std::string line_of(log::Level level, std::string_view message, std::vector<log::Field> fields,
                    system_clock::time_point time = EXAMPLE_TIME) {
    return format_log_line(
        time,
        log::Event{.level = level, .target = log::TARGET, .message = message, .fields = fields});
}

struct FieldCase {
    std::vector<log::Field> fields;
    std::string tail;  // what follows the message
};

// A text value is quoted and escaped, while a display value is written as it stands, so boom: "x"
// keeps its bare quotes. 18446744073709551615 is the largest 64-bit unsigned value and would come
// out as -1 through a signed conversion.
TEST(LogLine, FieldsAreWrittenByKind) {
    const FieldCase cases[] = {
        {.fields = {}, .tail = ""},
        {.fields = {log::uint("uid", 1000)}, .tail = " uid=1000"},
        {.fields = {log::uint("max", 18446744073709551615u)}, .tail = " max=18446744073709551615"},
        {.fields = {log::flag("notify", true), log::flag("allowed", false)},
         .tail = " notify=true allowed=false"},
        {.fields = {log::text("username", "bob")}, .tail = " username=\"bob\""},
        {.fields = {log::text("empty", "")}, .tail = " empty=\"\""},
        {.fields = {log::display("error", "boom: \"x\"")}, .tail = " error=boom: \"x\""},
        {.fields = {log::uint("uid", 0), log::text("username", "root"),
                    log::display("home", "/root")},
         .tail = " uid=0 username=\"root\" home=/root"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(line_of(log::Level::Info, "processing request", c.fields),
                  "2025-03-01T10:20:30.123456Z  INFO processing request" + c.tail + "\n");
    }
}

struct EscapeCase {
    std::string value;
    std::string written;
};

TEST(LogLine, TextValuesAreQuotedAndEscapedOntoOneLine) {
    const EscapeCase cases[] = {
        {.value = "say \"hi\"\nbye", .written = R"("say \"hi\"\nbye")"},
        {.value = "a\\b", .written = R"("a\\b")"},
        {.value = "\r\t", .written = R"("\r\t")"},
        {.value = std::string("a\0b", 3), .written = R"("a\0b")"},
        {.value = "\x1B[31m", .written = R"("\u{1b}[31m")"},
        {.value = "\x01\x1F\x7F", .written = R"("\u{1}\u{1f}\u{7f}")"},
        {.value = "\xC2\x85", .written = R"("\u{85}")"},
        // The edges of the C1 controls: U+0080 and U+009F are escaped, U+00A0
        // (no-break space) right after them is not.
        {.value = "\xC2\x80\xC2\x9F\xC2\xA0", .written = "\"\\u{80}\\u{9f}\xC2\xA0\""},
        {.value = "caf\xC3\xA9 /\xE2\x82\xAC", .written = "\"caf\xC3\xA9 /\xE2\x82\xAC\""},
        {.value = "bad\xFF", .written = "\"bad\xEF\xBF\xBD\""},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string line = line_of(log::Level::Error, "m", {log::text("v", c.value)});
        EXPECT_EQ(line, "2025-03-01T10:20:30.123456Z ERROR m v=" + c.written + "\n");
    }
}

// A long text with invalid bytes is written as its decoding, escaped, the
// same at every point however far into the text it lies.
TEST(LogLine, LongTextsWithInvalidBytesAreWrittenWhole) {
    std::string value;
    std::string written;
    for (int i = 0; i < 100'000; ++i) {
        // Split in two because a hex escape takes all the hex digits that follow, so \x85a would
        // be read as one. E2 82 lacks its third byte and yields a single U+FFFD, as does FF, so a
        // round turns 7 bytes into 15.
        value +=
            "\xFF\xC2\x85"
            "a\"\xE2\x82";
        written += "\xEF\xBF\xBD\\u{85}a\\\"\xEF\xBF\xBD";
    }
    const std::string line =
        line_of(log::Level::Info, "m", {log::text("v", value), log::uint("n", 7)});
    EXPECT_EQ(line, "2025-03-01T10:20:30.123456Z  INFO m v=\"" + written + "\" n=7\n");
}

TEST(LogLine, LevelIsRightAlignedFiveWide) {
    const std::pair<log::Level, std::string> cases[] = {
        {log::Level::Trace, "TRACE"}, {log::Level::Debug, "DEBUG"}, {log::Level::Info, " INFO"},
        {log::Level::Warn, " WARN"},  {log::Level::Error, "ERROR"},
    };
    // One space separates time and level in addition to the padding, so INFO has two spaces before
    // it and ERROR one.
    for (const auto& [level, word] : cases)
        EXPECT_EQ(line_of(level, "x", {}), "2025-03-01T10:20:30.123456Z " + word + " x\n");
}

struct TimeCase {
    // Microseconds, because a 64-bit nanosecond clock spans only about 1677 to 2262 and could not
    // hold the years 1 or 9999.
    sys_time<microseconds> time;
    std::string written;
};

// Years 0 to 9999 fit the four-digit form; others give <unknown time>. Half a second before 1970
// must round down to 23:59:59 and count .500000 forward, where truncation toward zero would leave
// a negative fraction.
TEST(LogLine, TimeIsUtcWithZeroPaddedMicroseconds) {
    const TimeCase cases[] = {
        {.time = sys_time<microseconds>{}, .written = "1970-01-01T00:00:00.000000Z"},
        {.time = sys_days{year{2024} / February / 29} + hours(23) + minutes(59) + seconds(59) +
                 microseconds(5),
         .written = "2024-02-29T23:59:59.000005Z"},
        {.time = sys_time<microseconds>{} - milliseconds(500),
         .written = "1969-12-31T23:59:59.500000Z"},
        {.time = sys_days{year{1} / January / 2} + hours(3),
         .written = "0001-01-02T03:00:00.000000Z"},
        {.time = sys_days{year{9999} / December / 31} + hours(23) + microseconds(999999),
         .written = "9999-12-31T23:00:00.999999Z"},
        {.time = sys_days{year{0} / January / 1}, .written = "0000-01-01T00:00:00.000000Z"},
        {.time = sys_days{year{10000} / January / 1}, .written = "<unknown time>"},
        {.time = sys_days{year{-1} / December / 31}, .written = "<unknown time>"},
        // Beyond the years a calendar date can hold.
        {.time = sys_time<microseconds>::max(), .written = "<unknown time>"},
        {.time = sys_time<microseconds>::min(), .written = "<unknown time>"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(format_log_time(c.time), c.written);
    }
}

TEST(LogLine, LineTimeDropsSubMicrosecondPartsWithoutRounding) {
    // 999999999 ns is 999999 whole microseconds and a remainder; rounding would carry into
    // 01:00:01.000000.
    const system_clock::time_point time =
        sys_days{year{2025} / December / 31} + hours(1) + nanoseconds(999999999);
    EXPECT_EQ(line_of(log::Level::Info, "tick", {}, time),
              "2025-12-31T01:00:00.999999Z  INFO tick\n");
}

}  // namespace
}  // namespace pellwick::frontend
