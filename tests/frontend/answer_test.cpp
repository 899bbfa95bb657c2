/*
 * Holds fixed the JSON text that to_json gives for query, set and error answers, and the time
 * stamp those answers carry. The text tests compare whole strings byte for byte, so a change in
 * key order, spacing or escaping fails them. The time tests first turn fixed time points into
 * seconds, then check the builders against readings of the real clock. The tests share no state
 * and may run in any order.
 */
#include "frontend/answer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pellwick::frontend {
namespace {

struct ResponseCase {
    Response response;
    std::string json;
};

// An unset optional drops its key altogether instead of printing null, while one set to false is
// still printed. The largest unsigned 64-bit time stamp must come out as plain digits, without
// sign or exponent.
TEST(Answer, ResponseTextIsCompactWithKeysInFixedOrder) {
    const ResponseCase cases[] = {
        {.response = {.result = "success",
                      .timestamp = 1740824430,
                      .notify_user = true,
                      .notifications_allowed = true},
         .json =
             R"({"result":"success","timestamp":1740824430,"notifyUser":true,"notificationsAllowed":true})"},
        {.response = {.result = "success",
                      .timestamp = 1,
                      .notify_user = false,
                      .notifications_allowed = true},
         .json =
             R"({"result":"success","timestamp":1,"notifyUser":false,"notificationsAllowed":true})"},
        {.response = {.result = "success",
                      .timestamp = 1,
                      .notify_user = true,
                      .notifications_allowed = false},
         .json =
             R"({"result":"success","timestamp":1,"notifyUser":true,"notificationsAllowed":false})"},
        {.response = {.result = "success",
                      .timestamp = 0,
                      .notify_user = std::nullopt,
                      .notifications_allowed = std::nullopt},
         .json = R"({"result":"success","timestamp":0})"},
        {.response = {.result = "success",
                      .timestamp = 18446744073709551615u,
                      .notify_user = std::nullopt,
                      .notifications_allowed = std::nullopt},
         .json = R"({"result":"success","timestamp":18446744073709551615})"},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(to_json(c.response), c.json);
    }
}

struct ErrorCase {
    std::string result;
    std::string json;
};

// Quotes, backslashes and control characters are escaped: a line feed takes the short form, and
// 0x1B becomes a u escape with four lower-case hex digits. 0x7F and multi-byte UTF-8 pass through
// unchanged.
TEST(Answer, ErrorResponseEscapesTheFailureText) {
    const ErrorCase cases[] = {
        {.result = "error: permission denied",
         .json = R"({"result":"error: permission denied","timestamp":42})"},
        {.result = "error: bad \"reply\" C:\\x\nsecond line",
         .json = R"({"result":"error: bad \"reply\" C:\\x\nsecond line","timestamp":42})"},
        {.result = "error: \x01 \x1B \x7F",
         .json = "{\"result\":\"error: \\u0001 \\u001b \x7F\",\"timestamp\":42}"},
        {.result = "error: /home/j\xC3\xA9r\xC3\xB4me/.zunstats",
         .json = "{\"result\":\"error: /home/j\xC3\xA9r\xC3\xB4me/.zunstats\",\"timestamp\":42}"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.result);
        const std::string json = to_json(ErrorResponse{.result = c.result, .timestamp = 42});
        EXPECT_EQ(json, c.json);
        // An escaped line feed is a backslash and an n, which this search does not match; a raw
        // one would split the answer over two lines.
        EXPECT_EQ(json.find('\n'), std::string::npos);
    }
}

TEST(Answer, SetAnswerAndErrorAnswerDifferOnlyInResult) {
    const std::string set = to_json(Response{.result = "success",
                                             .timestamp = 7,
                                             .notify_user = std::nullopt,
                                             .notifications_allowed = std::nullopt});
    const std::string error = to_json(ErrorResponse{.result = "success", .timestamp = 7});
    EXPECT_EQ(set, error);
}

struct TimestampCase {
    std::chrono::system_clock::time_point time;
    std::uint64_t seconds;
};

// Fractions are cut off, not rounded: 999 ms gives 0. The result is unsigned, so a plain cast of
// -1 s would wrap round to 18446744073709551615; 0 is expected instead.
TEST(Answer, TimestampIsWholeSecondsSinceEpochAndZeroBeforeIt) {
    using namespace std::chrono;
    using Clock = system_clock;
    const TimestampCase cases[] = {
        {.time = Clock::time_point{}, .seconds = 0},
        {.time = Clock::time_point{milliseconds(999)}, .seconds = 0},
        {.time = Clock::time_point{seconds(1740824430) + microseconds(999999)},
         .seconds = 1740824430},
        {.time = Clock::time_point{milliseconds(-1)}, .seconds = 0},
        {.time = Clock::time_point{seconds(-1)}, .seconds = 0},
        {.time = Clock::time_point{hours(-24 * 365 * 10)}, .seconds = 0},
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.time.time_since_epoch().count());
        EXPECT_EQ(timestamp_from(c.time), c.seconds);
    }
}

TEST(Answer, BuildersStampTheRecordWithTheRealtimeClock) {
    // Readings taken on both sides bound the stamps without a fake clock. All of it may fall
    // within one second, hence the inclusive comparisons below.
    const auto before = timestamp_from(std::chrono::system_clock::now());
    const Response query = build_response("success", true, false);
    const ErrorResponse error = build_error_response("error: permission denied");
    const auto after = timestamp_from(std::chrono::system_clock::now());

    EXPECT_EQ(query.result, "success");
    // An unset optional is unequal to either bool, so these two checks also prove that the values
    // are present.
    EXPECT_EQ(query.notify_user, true);
    EXPECT_EQ(query.notifications_allowed, false);
    EXPECT_EQ(error.result, "error: permission denied");
    for (const auto stamp : {query.timestamp, error.timestamp}) {
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
    // If every conversion gave 0, the bounds above would still hold.
    EXPECT_GT(before, 0u);
}

}  // namespace
}  // namespace pellwick::frontend
