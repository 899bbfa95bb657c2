/*
 * Checks append_json_string by appending each input to a string that already holds text and
 * comparing the whole, so that overwriting the earlier text would fail too.
 */
#include "support/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellwick::json {
namespace {

struct Case {
    std::string input;
    // Holds the surrounding quotes as well. Raw literals show the escapes as they are written out,
    // so the one byte 0x01 becomes eight characters, quotes included. Control characters without a
    // short escape take four lower-case hex digits, while 0x7F and UTF-8 bytes go through as they
    // are.
    std::string written;
};

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    const Case cases[] = {
        {.input = "", .written = R"("")"},
        {.input = "success", .written = R"("success")"},
        {.input = "say \"hi\"", .written = R"("say \"hi\"")"},
        {.input = "C:\\dir", .written = R"("C:\\dir")"},
        {.input = "a/b", .written = R"("a/b")"},
        {.input = "\b\t\n\f\r", .written = R"("\b\t\n\f\r")"},
        {.input = std::string("\0", 1), .written = R"("\u0000")"},
        {.input = "\x01", .written = R"("\u0001")"},
        {.input = "\x0B", .written = R"("\u000b")"},
        {.input = "\x1B[0m", .written = R"("\u001b[0m")"},
        {.input = "\x1F", .written = R"("\u001f")"},
        {.input = " ~\x7F", .written = "\" ~\x7F\""},
        {.input = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         .written = "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // The multi-line failure texts must stay on one line.
        {.input = "reader failed:\nline \"2\" \\ end",
         .written = R"("reader failed:\nline \"2\" \\ end")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = "prefix:";
        append_json_string(out, c.input);
        EXPECT_EQ(out, "prefix:" + c.written);
    }
}

}  // namespace
}  // namespace pellwick::json
