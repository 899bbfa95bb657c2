#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/system_error.hpp"

namespace pellwick::utf8 {
namespace {

struct Case {
    std::string input;
    std::string description;  // empty when valid
    std::string lossy;
};

TEST(Utf8, ErrorsAndLossyDecodingFollowMaximalSubparts) {
    const std::string R(REPLACEMENT_CHARACTER);
    const Case cases[] = {
        {"", "", ""},
        {"plain", "", "plain"},
        {"\xC3\xA9t\xC3\xA9", "", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "", "\xF0\x9F\x98\x80"},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2", "ab" + R},
        {"\x80x", "invalid utf-8 sequence of 1 bytes from index 0", R + "x"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0", R + R},
        // A lead byte followed by a non-continuation: only the lead is bad.
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0", R + "x"},
        // Surrogates encoded directly are ill-formed after the lead byte.
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", R + R + R},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", R + R + R + R},
        {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2", "ok" + R},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0", R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto error = first_error(c.input);
        EXPECT_EQ(error ? describe(*error) : "", c.description);
        EXPECT_EQ(decode_lossy(c.input), c.lossy);
    }
}

TEST(SystemErrorText, NamesTheDescriptionAndTheNumber) {
    EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
    EXPECT_EQ(system_error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace pellwick::utf8
