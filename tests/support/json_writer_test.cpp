#include "support/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellwick::json {
namespace {

struct Case {
    std::string input;
    std::string written;
};

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    // The expected text includes the enclosing quotes, so empty input still writes two characters.
    // The NUL row passes a length because the literal alone would make an empty string.
    const Case cases[] = {
        {"", R"("")"},
        {"success", R"("success")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a/b", R"("a/b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01", R"("\u0001")"},
        {"\x0B", R"("\u000b")"},
        {"\x1B[0m", R"("\u001b[0m")"},
        {"\x1F", R"("\u001f")"},
        {" ~\x7F", "\" ~\x7F\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // The multi-line failure texts must stay on one line.
        {"reader failed:\nline \"2\" \\ end", R"("reader failed:\nline \"2\" \\ end")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The prefix must survive: the function appends to `out` and does not replace it.
        std::string out = "prefix:";
        append_json_string(out, c.input);
        EXPECT_EQ(out, "prefix:" + c.written);
    }
}

}  // namespace
}  // namespace pellwick::json
