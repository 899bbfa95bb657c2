/*
 * Checks how answers are turned into one-line JSON and how their timestamps are derived. Most
 * tests build records with a fixed timestamp and compare the whole text from to_json, so key
 * order, spacing and escaping all count. The conversion from a clock reading to seconds is tested
 * separately through timestamp_from. The last test then uses that conversion to bound the stamps
 * that the builders take from the real clock.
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

// An unset optional drops its key altogether rather than writing null, as the two cases with
// std::nullopt show. The last case is the largest 64-bit unsigned value, which must be printed
// digit for digit, not as a negative or rounded number.
TEST(Answer, ResponseTextIsCompactWithKeysInFixedOrder) {
    const ResponseCase cases[] = {
        {{"success", 1740824430, true, true},
         R"({"result":"success","timestamp":1740824430,"notifyUser":true,"notificationsAllowed":true})"},
        {{"success", 1, false, true},
         R"({"result":"success","timestamp":1,"notifyUser":false,"notificationsAllowed":true})"},
        {{"success", 1, true, false},
         R"({"result":"success","timestamp":1,"notifyUser":true,"notificationsAllowed":false})"},
        {{"success", 0, std::nullopt, std::nullopt}, R"({"result":"success","timestamp":0})"},
        {{"success", 18446744073709551615u, std::nullopt, std::nullopt},
         R"({"result":"success","timestamp":18446744073709551615})"},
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

TEST(Answer, ErrorResponseEscapesTheFailureText) {
    const ErrorCase cases[] = {
        {"error: permission denied", R"({"result":"error: permission denied","timestamp":42})"},
        {"error: bad \"reply\" C:\\x\nsecond line",
         R"({"result":"error: bad \"reply\" C:\\x\nsecond line","timestamp":42})"},
        {"error: \x01 \x1B \x7F", "{\"result\":\"error: \\u0001 \\u001b \x7F\",\"timestamp\":42}"},
        {"error: /home/j\xC3\xA9r\xC3\xB4me/.zunstats",
         "{\"result\":\"error: /home/j\xC3\xA9r\xC3\xB4me/.zunstats\",\"timestamp\":42}"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.result);
        const std::string json = to_json(ErrorResponse{c.result, 42});
        EXPECT_EQ(json, c.json);
        // A reader that takes one answer per line depends on this, even when the failure text
        // itself spans two lines.
        EXPECT_EQ(json.find('\n'), std::string::npos);
    }
}

// Both records get the same result text here, so any difference left would come from the layout.
// Equality shows that a Response without its optional fields has the same shape as an
// ErrorResponse.
TEST(Answer, SetAnswerAndErrorAnswerDifferOnlyInResult) {
    const std::string set = to_json(Response{.result = "success",
                                             .timestamp = 7,
                                             .notify_user = std::nullopt,
                                             .notifications_allowed = std::nullopt});
    const std::string error = to_json(ErrorResponse{"success", 7});
    EXPECT_EQ(set, error);
}

struct TimestampCase {
    std::chrono::system_clock::time_point time;
    std::uint64_t seconds;
};

// Fractions are cut off, not rounded: 1740824430.999999 s gives 1740824430. Times before the epoch
// clamp to 0, because a plain conversion of -1 s to the unsigned type would wrap to
// 18446744073709551615.
TEST(Answer, TimestampIsWholeSecondsSinceEpochAndZeroBeforeIt) {
    using namespace std::chrono;
    using Clock = system_clock;
    const TimestampCase cases[] = {
        {Clock::time_point{}, 0},
        {Clock::time_point{milliseconds(999)}, 0},
        {Clock::time_point{seconds(1740824430) + microseconds(999999)}, 1740824430},
        {Clock::time_point{milliseconds(-1)}, 0},
        {Clock::time_point{seconds(-1)}, 0},
        {Clock::time_point{hours(-24 * 365 * 10)}, 0},
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.time.time_since_epoch().count());
        EXPECT_EQ(timestamp_from(c.time), c.seconds);
    }
}

// The clock cannot be set from here, so readings taken before and after the two builder calls
// bracket their stamps. The bounds are inclusive since all four readings usually fall within the
// same second.
TEST(Answer, BuildersStampTheRecordWithTheRealtimeClock) {
    const auto before = timestamp_from(std::chrono::system_clock::now());
    const Response query = build_response("success", true, false);
    const ErrorResponse error = build_error_response("error: permission denied");
    const auto after = timestamp_from(std::chrono::system_clock::now());

    EXPECT_EQ(query.result, "success");
    EXPECT_EQ(query.notify_user, true);
    EXPECT_EQ(query.notifications_allowed, false);
    EXPECT_EQ(error.result, "error: permission denied");
    for (const auto stamp : {query.timestamp, error.timestamp}) {
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
    // Without this, a conversion that returned 0 for everything would satisfy both bounds above.
    EXPECT_GT(before, 0u);
}

}  // namespace
}  // namespace pellwick::frontend
