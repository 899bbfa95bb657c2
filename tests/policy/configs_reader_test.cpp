/*
 * Runs configs_reader_allowed against small shell scripts that stand in for the reader program,
 * and compares both its result and the events it logs. Each case gets its own directory and its
 * own log capture, so nothing carries over from one to the next. An answer is logged as INFO, a
 * failure status or a failed start as ERROR, and a reply that does not parse comes back as an
 * error with no event at all.
 */
#include "policy/configs_reader.hpp"

#include <gtest/gtest.h>

#include "common/captured_log.hpp"
#include "common/test_support.hpp"

namespace pellwick::policy {
namespace {

using testing::CapturedLog;
using testing::TempDir;

// One script and all it must lead to: answer holds either the flag or the complete error text, and
// events must match in number, order and wording.
struct ReaderCase {
    const char* why;
    const char* script;
    std::expected<bool, std::string> answer;
    std::vector<std::string> events;
};

// Every run leaves no descriptor and no child behind.
class ConfigsReaderAllowed : public testing::ChildHygiene {};

TEST_F(ConfigsReaderAllowed, AnswersFailsAndLogsAsTheReplyDemands) {
    // A failure status gives both outputs, joined by " \n " and with their own line ends kept, so
    // a reader killed before it wrote anything leaves just that joint. The cut is made for each
    // output by itself: 70000 - 65536 = 4464 bytes left out of the first and 1048576 - 65536 =
    // 983040 out of the second. In '{} {}' the second value starts at column 4, and empty output
    // is reported at column 0.
    const ReaderCase cases[] = {
        {.why = "the member is true",
         .script = R"(printf '{"notification_allowed":true}')",
         .answer = true,
         .events = {"INFO checked notifications_allowed via configs_reader allowed=true"}},
        {.why = "the string true is not true, blank lines and no-break spaces around are",
         .script = R"(printf '\n\302\240{"notification_allowed":"true"}\n\n')",
         .answer = false,
         .events = {"INFO checked notifications_allowed via configs_reader allowed=false"}},
        {.why = "the last of two members counts",
         .script = R"(printf '{"notification_allowed":false,"notification_allowed":true}')",
         .answer = true,
         .events = {"INFO checked notifications_allowed via configs_reader allowed=true"}},
        {.why = "a bare true is no object",
         .script = "echo true",
         .answer = false,
         .events = {"INFO checked notifications_allowed via configs_reader allowed=false"}},
        {.why = "only the argument notification_allowed is passed",
         .script =
             R"([ "$*" = notification_allowed ] && [ $# -eq 1 ] && echo '{"notification_allowed":true}')",
         .answer = true,
         .events = {"INFO checked notifications_allowed via configs_reader allowed=true"}},
        {.why = "a failure status keeps both outputs untrimmed",
         .script = "echo oops; echo denied >&2; exit 1",
         .answer = std::unexpected<std::string>(
             "Unable to get \"notifications_enabled\" parameter, reason: oops\n \n denied\n"),
         .events = {"ERROR configs_reader failed msg=\"Unable to get \"notifications_enabled\" "
                    "parameter, "
                    "reason: oops\n \n denied\n\""}},
        {.why = "each output is cut to its first 64 KiB, saying how much was left out",
         .script =
             R"(head -c 70000 /dev/zero | tr '\0' o; head -c 1048576 /dev/zero | tr '\0' e >&2; exit 1)",
         .answer = std::unexpected<std::string>(
             "Unable to get \"notifications_enabled\" parameter, reason: " +
             std::string(65536, 'o') + " [... 4464 more bytes left out] \n " +
             std::string(65536, 'e') + " [... 983040 more bytes left out]"),
         .events = {"ERROR configs_reader failed msg=\"Unable to get \"notifications_enabled\" "
                    "parameter, "
                    "reason: " +
                    std::string(65536, 'o') + " [... 4464 more bytes left out] \n " +
                    std::string(65536, 'e') + " [... 983040 more bytes left out]\""}},
        {.why = "death by a signal is a failure status too",
         .script = "kill -9 $$",
         .answer = std::unexpected<std::string>(
             "Unable to get \"notifications_enabled\" parameter, reason:  \n "),
         .events = {"ERROR configs_reader failed msg=\"Unable to get \"notifications_enabled\" "
                    "parameter, "
                    "reason:  \n \""}},
        {.why = "empty output",
         .script = "exit 0",
         .answer = std::unexpected<std::string>(
             "failed to parse configs_reader output: EOF while parsing a value at line 1 column 0"),
         .events = {}},
        {.why = "not JSON",
         .script = "echo ok",
         .answer = std::unexpected<std::string>(
             "failed to parse configs_reader output: expected value at line 1 column 1"),
         .events = {}},
        {.why = "two values",
         .script = R"(echo '{} {}')",
         .answer = std::unexpected<std::string>(
             "failed to parse configs_reader output: trailing characters at line 1 column 4"),
         .events = {}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        dir.script("reader", c.script);
        // The capture has to exist before the call below, or the events of that call would be
        // missed.
        const CapturedLog log;
        EXPECT_EQ(configs_reader_allowed(dir.path("reader"), testing::TIME_LIMIT), c.answer);
        EXPECT_EQ(log.events(), c.events);
    }
}

TEST_F(ConfigsReaderAllowed, AMissingReaderIsAStartFailure) {
    const TempDir dir;
    const CapturedLog log;
    // Nothing is written at this path, so the start itself fails with error 2, and no reply or
    // exit status comes into play.
    const std::string reader = dir.path("zun_stats_configs_reader");
    EXPECT_EQ(configs_reader_allowed(reader, testing::TIME_LIMIT),
              std::unexpected<std::string>("failed to run " + reader +
                                           ": No such file or directory (os error 2)"));
    // The returned error names the full path, while the event has just the program's name and
    // keeps the system's reason in a field of its own.
    const std::vector<std::string> events{
        "ERROR failed to run zun_stats_configs_reader error=No such file or directory (os error "
        "2)"};
    EXPECT_EQ(log.events(), events);
}

}  // namespace
}  // namespace pellwick::policy
