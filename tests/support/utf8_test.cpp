/*
 * Table-driven tests for the UTF-8 helpers, with a small one for system error text at the end.
 * Each UTF-8 test holds an array of inputs with expected results and loops over it, tracing every
 * row so that a failure names its case. The expectations share one rule: an ill-formed piece
 * decodes to a single replacement character, and the decoder, the excerpt and the comparison must
 * agree on where such a piece ends. Stepping by character is the exception, since it hands back a
 * stray byte as its own value.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/system_error.hpp"

namespace pellwick::utf8 {
namespace {

// A hex escape swallows every hex digit after it, so the text behind an escaped byte starts with a
// letter such as x or t; an a or b there would become part of the escape.
struct Case {
    std::string input;
    std::string description;  // empty when valid
    // Also the expected excerpt at a limit of 64, so a new row must stay short enough to be shown
    // without a note.
    std::string lossy;
};

// The error covers only the first bad piece, while decoding replaces each one. E2 82 before x
// could still have become a character, so both bytes form one piece: length 2, one replacement. A0
// can never follow ED, so ED stands alone and the two bytes after it are bad on their own: length
// 1, three replacements. Input that ends in mid-sequence is reported as incomplete, with no
// length.
TEST(Utf8, ErrorsAndLossyDecodingFollowMaximalSubparts) {
    const std::string fffd(REPLACEMENT_CHARACTER);
    const Case cases[] = {
        {.input = "", .description = "", .lossy = ""},
        {.input = "plain", .description = "", .lossy = "plain"},
        {.input = "\xC3\xA9t\xC3\xA9", .description = "", .lossy = "\xC3\xA9t\xC3\xA9"},
        {.input = "\xF0\x9F\x98\x80", .description = "", .lossy = "\xF0\x9F\x98\x80"},
        {.input = "ab\xFF",
         .description = "invalid utf-8 sequence of 1 bytes from index 2",
         .lossy = "ab" + fffd},
        {.input = "\x80x",
         .description = "invalid utf-8 sequence of 1 bytes from index 0",
         .lossy = fffd + "x"},
        {.input = "\xC0\xAF",
         .description = "invalid utf-8 sequence of 1 bytes from index 0",
         .lossy = fffd + fffd},
        // A lead byte followed by a non-continuation: only the lead is bad.
        {.input = "\xE2\x82x",
         .description = "invalid utf-8 sequence of 2 bytes from index 0",
         .lossy = fffd + "x"},
        // Surrogates encoded directly are ill-formed after the lead byte.
        {.input = "\xED\xA0\x80",
         .description = "invalid utf-8 sequence of 1 bytes from index 0",
         .lossy = fffd + fffd + fffd},
        {.input = "\xF4\x90\x80\x80",
         .description = "invalid utf-8 sequence of 1 bytes from index 0",
         .lossy = fffd + fffd + fffd + fffd},
        {.input = "ok\xE2\x82",
         .description = "incomplete utf-8 byte sequence from index 2",
         .lossy = "ok" + fffd},
        {.input = "\xF0\x9F\x98",
         .description = "incomplete utf-8 byte sequence from index 0",
         .lossy = fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto error = first_error(c.input);
        // A valid input yields no error, which becomes the empty text that the table uses for
        // valid rows.
        EXPECT_EQ(error ? describe(*error) : "", c.description);
        EXPECT_EQ(decode_lossy(c.input), c.lossy);
        // Short pieces are shown whole, byte for byte as decoded.
        EXPECT_EQ(lossy_excerpt(c.input, 64), c.lossy);
    }
}

// The limit applies to the decoded text, and the note comes on top of it, so a shortened excerpt
// is longer than the limit. The note counts input bytes. With 65535 letters, a two-byte character
// and z, the character would end at 65537, so it is dropped along with z: 3 bytes left out.
TEST(Utf8, ExcerptsKeepWholeCharactersWithinTheLimitAndCountTheRest) {
    constexpr std::size_t LIMIT = std::size_t{64} * 1024;
    const std::string fffd(REPLACEMENT_CHARACTER);
    const std::string a(LIMIT, 'a');
    const std::string almost(LIMIT - 1, 'a');
    // The label serves as the trace here, because the inputs run to 64 KiB and would flood a
    // failure message.
    const struct {
        const char* why;
        std::string input;
        std::string excerpt;
    } cases[] = {
        {.why = "exactly the limit is whole", .input = a, .excerpt = a},
        {.why = "one byte over", .input = a + "b", .excerpt = a + " [... 1 more byte left out]"},
        {.why = "far over",
         .input = a + std::string(1000, 'b'),
         .excerpt = a + " [... 1000 more bytes left out]"},
        {.why = "a character across the cut is left out whole",
         .input = almost + "\xC3\xA9z",
         .excerpt = almost + " [... 3 more bytes left out]"},
        {.why = "a character that ends at the cut stays",
         .input = std::string(LIMIT - 3, 'a') + "\xE2\x82\xAC!",
         .excerpt = std::string(LIMIT - 3, 'a') + "\xE2\x82\xAC [... 1 more byte left out]"},
        // Each invalid byte shows as three: the limit counts what is shown,
        // the note counts what was written.
        {.why = "invalid bytes that decode past the limit",
         .input = std::string(30000, '\xFF'),
         .excerpt =
             [&] {
                 std::string shown;
                 // A replacement character takes three bytes, so 65536 / 3 = 21845 of them fit,
                 // filling 65535 bytes. The one byte left over cannot hold another, and 30000 -
                 // 21845 = 8155 input bytes go into the note.
                 for (std::size_t i = 0; i < LIMIT / 3; ++i)
                     shown += fffd;
                 return shown + " [... " + std::to_string(30000 - LIMIT / 3) +
                        " more bytes left out]";
             }()},
        {.why = "an invalid byte that does not fit",
         .input = std::string(LIMIT - 2, 'a') + "\xFF",
         .excerpt = std::string(LIMIT - 2, 'a') + " [... 1 more byte left out]"},
        {.why = "an incomplete sequence at the end",
         .input = std::string(LIMIT - 3, 'a') + "\xF0\x9F\x98",
         .excerpt = std::string(LIMIT - 3, 'a') + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string excerpt = lossy_excerpt(c.input, LIMIT);
        // Comparing sizes first gives a readable number on failure; the contents are then compared
        // as a plain bool, so that the two huge strings are not printed.
        EXPECT_EQ(excerpt.size(), c.excerpt.size());
        EXPECT_TRUE(excerpt == c.excerpt);
    }
}

// Control characters, quotes and backslashes take more room written than
// they do as bytes: an excerpt counts them as the widest they are written,
// in an answer ("\u0001") or a log line ("\u{9f}").
TEST(Utf8, ExcerptsCountWhatEscapingMakesOfACharacter) {
    // Sixty divides evenly by the widths 6 and 2: ten controls or thirty quotes fill it, and one
    // more is left out. The mixed row adds up to 9 * 6 + 2 + 4 = 60.
    constexpr std::size_t LIMIT = 60;
    const struct {
        const char* why;
        std::string input;
        std::string excerpt;
    } cases[] = {
        {.why = "C0 controls count six",
         .input = std::string(11, '\x01'),
         .excerpt = std::string(10, '\x01') + " [... 1 more byte left out]"},
        {.why = "NUL counts six", .input = std::string(10, '\0'), .excerpt = std::string(10, '\0')},
        {.why = "DEL counts six",
         .input = std::string(11, '\x7F'),
         .excerpt = std::string(10, '\x7F') + " [... 1 more byte left out]"},
        {.why = "U+009F counts six, two bytes",
         .input =
             [] {
                 std::string nine_f;
                 for (int i = 0; i < 11; ++i)
                     nine_f += "\xC2\x9F";
                 return nine_f;
             }(),
         .excerpt =
             [] {
                 // Ten characters use up 60 counted units though they are only 20 bytes long. The
                 // note still reports the eleventh by its 2 input bytes, not by its counted width
                 // of 6.
                 std::string nine_f;
                 for (int i = 0; i < 10; ++i)
                     nine_f += "\xC2\x9F";
                 return nine_f + " [... 2 more bytes left out]";
             }()},
        {.why = "quotes and backslashes count two",
         .input = std::string(31, '"'),
         .excerpt = std::string(30, '"') + " [... 1 more byte left out]"},
        {.why = "a mix fills the limit exactly",
         .input = std::string(9, '\n') + "\\" + std::string(4, 'a'),
         .excerpt = std::string(9, '\n') + "\\" + std::string(4, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(lossy_excerpt(c.input, LIMIT), c.excerpt);
    }
    // U+00A0, right after the C1 controls, is no control: its own two bytes.
    std::string nbsp;
    // 31 characters make 62 bytes. Counted at two each, 30 of them fit the limit of 60; counted as
    // controls, only 10 would.
    for (int i = 0; i < 31; ++i)
        nbsp += "\xC2\xA0";
    EXPECT_EQ(lossy_excerpt(nbsp, LIMIT), nbsp.substr(0, 60) + " [... 2 more bytes left out]");
}

// Different bytes may be equal once decoded: FF and FE each turn into one replacement character,
// and so does the cut-off F0 9F 98. The number of pieces still matters, so two bad bytes do not
// equal one replacement.
TEST(Utf8, LossyEqualComparesTheDecodings) {
    const std::string fffd(REPLACEMENT_CHARACTER);
    // Strings with an embedded NUL are built with an explicit length, since construction from a
    // bare literal would stop at the NUL.
    const struct {
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {.a = "", .b = "", .equal = true},
        {.a = "res1", .b = "res1", .equal = true},
        {.a = "res1", .b = "res2", .equal = false},
        {.a = "res", .b = "res1", .equal = false},
        {.a = "res1", .b = "res", .equal = false},
        {.a = "a\xFF", .b = "a\xFE", .equal = true},
        {.a = "a\xFF", .b = "a" + fffd, .equal = true},
        {.a = "a\xFF\xFF", .b = "a" + fffd, .equal = false},
        {.a = "\xE2\x82", .b = fffd, .equal = true},  // one maximal ill-formed piece
        {.a = "\xE2\x82x", .b = fffd + fffd + "x", .equal = false},
        {.a = "\xF0\x9F\x98", .b = "\xFF", .equal = true},
        {.a = "\xC3\xA9", .b = "\xC3", .equal = false},
        {.a = "\xC3\xA9", .b = "\xC3\xA9", .equal = true},
        {.a = std::string("a\0b", 3), .b = std::string("a\0b", 3), .equal = true},
        {.a = std::string("a\0b", 3), .b = "a", .equal = false},
    };
    for (const auto& c : cases) {
        // Printed in escaped form, so that ill-formed bytes and NULs can be read in the failure
        // message.
        SCOPED_TRACE(::testing::PrintToString(c.a) + " / " + ::testing::PrintToString(c.b));
        EXPECT_EQ(lossy_equal(c.a, c.b), c.equal);
        // The ill-formed pairs are listed in one order only, so the swapped call checks that the
        // result does not depend on which side is malformed.
        EXPECT_EQ(lossy_equal(c.b, c.a), c.equal);
        // Ties the comparison to the decoder itself, so a change to how either one splits bad
        // bytes fails here even if the expected column was adjusted.
        EXPECT_EQ(lossy_equal(c.a, c.b), decode_lossy(c.a) == decode_lossy(c.b));
    }
}

// One step through text: a whole sequence, or a byte that starts none
// taken alone as its own value.
TEST(Utf8, NextCharacterTakesOneWholeSequenceOrOneStrayByte) {
    // The length is needed to tell a stray byte from a real character: a lone E2 gives the value
    // 0xE2 with length 1, whereas U+00E2 properly encoded takes two bytes. E2 82 advances by one
    // byte here, although lossy decoding treats the pair as one piece.
    const struct {
        std::string bytes;
        char32_t character;
        std::size_t length;
    } cases[] = {
        {.bytes = "ab", .character = U'a', .length = 1},
        {.bytes = "\xC3\xA9t", .character = U'\u00E9', .length = 2},
        {.bytes = "\xE2\x80\xA8", .character = U'\u2028', .length = 3},
        {.bytes = "\xF0\x9F\x98\x80", .character = U'\U0001F600', .length = 4},
        {.bytes = "\x85x", .character = 0x85, .length = 1},
        {.bytes = "\xE2\x82", .character = 0xE2, .length = 1},
        {.bytes = "\xED\xA0\x80", .character = 0xED, .length = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const Decoded next = next_character(c.bytes);
        EXPECT_EQ(next.character, c.character);
        EXPECT_EQ(next.length, c.length);
    }
}

// The numbers are ENOENT, EACCES and ENOSPC. The expected wording is the English text of Unix-like
// systems, so the test depends on the platform's numbering and messages.
TEST(SystemErrorText, NamesTheDescriptionAndTheNumber) {
    EXPECT_EQ(sys::error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(sys::error_text(13), "Permission denied (os error 13)");
    EXPECT_EQ(sys::error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace pellwick::utf8
