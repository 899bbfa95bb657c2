/*
 * Checks case mapping and white-space handling on UTF-8 strings, including ones with invalid
 * bytes. Most tests compare fixed tables of inputs and expected results. The last one instead
 * builds random byte strings and checks that two routes to a trimmed, decoded string agree, which
 * reaches mixtures that a table would miss. The tests share no state and can run in any order.
 */
#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/utf8.hpp"

namespace pellwick::unicode {
namespace {

// Both results are mapped from input, not from each other, so a row need not round-trip: U+1FBC
// becomes two letters in upper case and the single U+1FB3 in lower case.
struct CaseCase {
    std::string input;
    std::string upper;
    std::string lower;
};

TEST(UnicodeCase, FullMappingsFromTheCharacterDatabase) {
    // A result can differ in length from its input, so mapping in place would not do: U+0390 grows
    // from two bytes to six in upper case, and U+212A shrinks from three bytes to one in lower
    // case. The Greek row ends in U+03C3 because the word-final form, U+03C2, would need a rule
    // that looks at context.
    const CaseCase cases[] = {
        {.input = "", .upper = "", .lower = ""},
        {.input = "Notify_Customer = Yes 42!",
         .upper = "NOTIFY_CUSTOMER = YES 42!",
         .lower = "notify_customer = yes 42!"},
        // One character becoming several, and back only as far as the data allows.
        {.input = "ß", .upper = "SS", .lower = "ß"},
        {.input = "straße köln", .upper = "STRASSE KÖLN", .lower = "straße köln"},
        {.input = "\u1E9E", .upper = "\u1E9E", .lower = "ß"},
        {.input = "\uFB05", .upper = "ST", .lower = "\uFB05"},
        {.input = "\uFB03", .upper = "FFI", .lower = "\uFB03"},
        {.input = "\u0149", .upper = "\u02BCN", .lower = "\u0149"},
        {.input = "\u0390", .upper = "\u0399\u0308\u0301", .lower = "\u0390"},
        {.input = "\u1FB3", .upper = "\u0391\u0399", .lower = "\u1FB3"},
        {.input = "\u1FBC", .upper = "\u0391\u0399", .lower = "\u1FB3"},
        {.input = "\u0587", .upper = "\u0535\u0552", .lower = "\u0587"},
        // Characters whose mapping lands in ASCII.
        {.input = "\u017F", .upper = "S", .lower = "\u017F"},
        {.input = "\u0131", .upper = "I", .lower = "\u0131"},
        {.input = "\u212A", .upper = "\u212A", .lower = "k"},
        {.input = "\u0130", .upper = "\u0130", .lower = "i\u0307"},
        // Context- and language-dependent rules are not applied.
        {.input = "I", .upper = "I", .lower = "i"},
        {.input = "i", .upper = "I", .lower = "i"},
        {.input = "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
         .upper = "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
         .lower = "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3"},
        {.input = "Привет, Мир", .upper = "ПРИВЕТ, МИР", .lower = "привет, мир"},
        {.input = "\u01C5", .upper = "\u01C4", .lower = "\u01C6"},
        {.input = "\uA640\uA641", .upper = "\uA640\uA640", .lower = "\uA641\uA641"},
        // Astral letters (Deseret, Osage, Adlam).
        {.input = "\U00010400\U00010428",
         .upper = "\U00010400\U00010400",
         .lower = "\U00010428\U00010428"},
        {.input = "\U000104B0", .upper = "\U000104B0", .lower = "\U000104D8"},
        {.input = "\U0001E922", .upper = "\U0001E900", .lower = "\U0001E922"},
        // No case: left exactly as it is.
        {.input = "漢字 🙂 \u0301 \uFEFF 123 _-.",
         .upper = "漢字 🙂 \u0301 \uFEFF 123 _-.",
         .lower = "漢字 🙂 \u0301 \uFEFF 123 _-."},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(to_upper(c.input), c.upper);
        EXPECT_EQ(to_lower(c.input), c.lower);
    }
}

TEST(UnicodeCase, StrayBytesPassThroughUnchanged) {
    // The letter after each broken sequence must still be mapped, so a cut-off lead byte may not
    // swallow what follows it. The literal is split because a hex escape runs on through every hex
    // digit, and b and c are such digits.
    const std::string input =
        "a\xFF"
        "b\xC3"
        "c\xE2\x82";
    EXPECT_EQ(to_upper(input),
              "A\xFF"
              "B\xC3"
              "C\xE2\x82");
    // The lone continuation byte 0x80 stays, while the valid pair after it, C3 89, is É and
    // becomes C3 A9, é.
    EXPECT_EQ(to_lower("X\x80\xC3\x89"), "x\x80\xC3\xA9");
}

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
    // All 25 characters that have the property. A change to this table belongs with one to the
    // neighbours listed below it.
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                              0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                              0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                              0x2029, 0x202F, 0x205F, 0x3000};
    // The cast is there because C++20 deletes stream output of char32_t; as an unsigned number the
    // character prints in hex.
    for (const char32_t c : white)
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Neighbours of every range, and look-alikes that are not White_Space.
    const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,    0x84,     0x86,
                              0x9F,   0xA1,   0x167F, 0x1681, 0x180E,  0x1FFF,   0x200B,
                              0x200C, 0x2027, 0x202A, 0x202E, 0x2030,  0x205E,   0x2060,
                              0x2FFF, 0x3001, 0xFEFF, 0xFFFD, 0x10000, 0x10FFFF, 'a'};
    for (const char32_t c : other)
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeWhiteSpace, TrimAndSplitUseUnicodeWhiteSpace) {
    struct Case {
        std::string input;
        std::string trimmed;
        // Runs of white space and white space at the ends make no empty pieces, so a blank input
        // gives an empty list. Trimming touches the ends only: the row with é and ü keeps the
        // U+202F between them, while splitting drops it.
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {.input = "", .trimmed = "", .pieces = {}},
        {.input = " \t\r\n", .trimmed = "", .pieces = {}},
        {.input = "\u3000\u00A0key\u2003", .trimmed = "key", .pieces = {"key"}},
        {.input = "\u0085a b\u2028", .trimmed = "a b", .pieces = {"a", "b"}},
        {.input = "\u205F é \u202F ü \u1680", .trimmed = "é \u202F ü", .pieces = {"é", "ü"}},
        // Zero-width space and the byte-order mark are not white space.
        {.input = "\u200Bx\u200B", .trimmed = "\u200Bx\u200B", .pieces = {"\u200Bx\u200B"}},
        {.input = "\uFEFF a ", .trimmed = "\uFEFF a", .pieces = {"\uFEFF", "a"}},
        {.input = "🙂\u2009🙂", .trimmed = "🙂\u2009🙂", .pieces = {"🙂", "🙂"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trim(c.input), c.trimmed);
        const auto pieces = split_white_space(c.input);
        // Copied into strings so that both sides of the comparison have the same type.
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces);
    }
}

// Trimming bytes before decoding them keeps exactly what decoding and then
// trimming keeps, with invalid sequences next to white space on both sides.
TEST(UnicodeWhiteSpace, TrimBeforeDecodingKeepsWhatTrimmingTheDecodingKeeps) {
    // Whole white-space characters are mixed with fragments of them, so that joining can complete
    // a character or leave it broken: E2 80 followed by A8 makes U+2028, and C2 followed by 85
    // makes U+0085. A lone 85 is not U+0085, so trimming bytes has to judge whole sequences.
    const std::vector<std::string> pieces = {
        " ",    "\n",           "\xC2\xA0",     "\xE2\x80\xA8", "\xE3\x80\x80", "\xC2\x85",
        "x",    "\xFF",         "\xE2\x80",     "\xE2",         "\x80",         "\xA8",
        "\xC2", "\xF0\x9F\x98", "\xE2\x80\x80", "\x85",         "\xE1\x9A\x80",
    };
    // The fixed seed repeats the same strings on each run with a given standard library; the
    // distributions may draw differently under another.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    for (int i = 0; i < 50'000; ++i) {
        std::string bytes;
        // Zero pieces is a possible draw and tests the empty string.
        for (int n = length(random); n > 0; --n)
            bytes += pieces[pick(random)];
        const std::string decoded = utf8::decode_lossy(bytes);
        // ASSERT stops at the first mismatch instead of reporting thousands, and PrintToString
        // shows bytes that are not printable as escapes.
        ASSERT_EQ(utf8::decode_lossy(trim_undecoded(bytes)), trim(decoded))
            << ::testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace pellwick::unicode
