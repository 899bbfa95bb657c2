/*
 * Checks case mapping, the white-space property, trimming and splitting against fixed tables, then
 * compares two ways of trimming on random bytes. The property is tested on single code points, and
 * the string tests after it expect the same set. Broken UTF-8 is part of the contract: case
 * mapping has to keep stray bytes, and trimming raw bytes has to agree with trimming after
 * utf8::decode_lossy.
 */
#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/utf8.hpp"

namespace pellwick::unicode {
namespace {

// Both results are computed from `input`, not as a round trip: ß becomes SS in upper case and
// stays ß in lower case, although SS would never lower to ß.
struct CaseCase {
    std::string input;
    std::string upper;
    std::string lower;
};

TEST(UnicodeCase, FullMappingsFromTheCharacterDatabase) {
    const CaseCase cases[] = {
        {"", "", ""},
        {"Notify_Customer = Yes 42!", "NOTIFY_CUSTOMER = YES 42!", "notify_customer = yes 42!"},
        // One character becoming several, and back only as far as the data allows.
        {"ß", "SS", "ß"},
        {"straße köln", "STRASSE KÖLN", "straße köln"},
        {"\u1E9E", "\u1E9E", "ß"},
        {"\uFB05", "ST", "\uFB05"},
        {"\uFB03", "FFI", "\uFB03"},
        {"\u0149", "\u02BCN", "\u0149"},
        {"\u0390", "\u0399\u0308\u0301", "\u0390"},
        {"\u1FB3", "\u0391\u0399", "\u1FB3"},
        {"\u1FBC", "\u0391\u0399", "\u1FB3"},
        {"\u0587", "\u0535\u0552", "\u0587"},
        // Characters whose mapping lands in ASCII.
        {"\u017F", "S", "\u017F"},
        {"\u0131", "I", "\u0131"},
        {"\u212A", "\u212A", "k"},
        {"\u0130", "\u0130", "i\u0307"},
        // Context- and language-dependent rules are not applied.
        {"I", "I", "i"},
        {"i", "I", "i"},
        {"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
         "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3"},
        {"Привет, Мир", "ПРИВЕТ, МИР", "привет, мир"},
        {"\u01C5", "\u01C4", "\u01C6"},
        {"\uA640\uA641", "\uA640\uA640", "\uA641\uA641"},
        // Astral letters (Deseret, Osage, Adlam).
        {"\U00010400\U00010428", "\U00010400\U00010400", "\U00010428\U00010428"},
        {"\U000104B0", "\U000104B0", "\U000104D8"},
        {"\U0001E922", "\U0001E900", "\U0001E922"},
        // No case: left exactly as it is.
        {"漢字 🙂 \u0301 \uFEFF 123 _-.", "漢字 🙂 \u0301 \uFEFF 123 _-.",
         "漢字 🙂 \u0301 \uFEFF 123 _-."},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(to_upper(c.input), c.upper);
        EXPECT_EQ(to_lower(c.input), c.lower);
    }
}

TEST(UnicodeCase, StrayBytesPassThroughUnchanged) {
    // The literal is split because a hex escape takes every hex digit after it: "\xFFb" would be
    // read as one escape. The three faults are a byte that is never valid, a lead byte cut off by
    // a letter and a sequence cut off by the end.
    const std::string input =
        "a\xFF"
        "b\xC3"
        "c\xE2\x82";
    EXPECT_EQ(to_upper(input),
              "A\xFF"
              "B\xC3"
              "C\xE2\x82");
    // The stray \x80 must not disturb the valid É right behind it, which still becomes é.
    EXPECT_EQ(to_lower("X\x80\xC3\x89"), "x\x80\xC3\xA9");
}

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                              0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                              0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                              0x2029, 0x202F, 0x205F, 0x3000};
    // The cast prints a failing code point as a hex number, since char32_t is not meant for a char
    // stream.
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
        std::vector<std::string> pieces;
    };
    // A run of white space separates once and gives no empty pieces: the three characters between
    // é and ü yield just two pieces. Trimming leaves such an inner run untouched.
    const Case cases[] = {
        {"", "", {}},
        {" \t\r\n", "", {}},
        {"\u3000\u00A0key\u2003", "key", {"key"}},
        {"\u0085a b\u2028", "a b", {"a", "b"}},
        {"\u205F é \u202F ü \u1680", "é \u202F ü", {"é", "ü"}},
        // Zero-width space and the byte-order mark are not white space.
        {"\u200Bx\u200B", "\u200Bx\u200B", {"\u200Bx\u200B"}},
        {"\uFEFF a ", "\uFEFF a", {"\uFEFF", "a"}},
        {"🙂\u2009🙂", "🙂\u2009🙂", {"🙂", "🙂"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trim(c.input), c.trimmed);
        const auto pieces = split_white_space(c.input);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces);
    }
}

// Trimming bytes before decoding them keeps exactly what decoding and then
// trimming keeps, with invalid sequences next to white space on both sides.
TEST(UnicodeWhiteSpace, TrimBeforeDecodingKeepsWhatTrimmingTheDecodingKeeps) {
    // The pieces mix whole white-space characters with fragments that can join into one:
    // "\xE2\x80" followed by "\xA8" forms U+2028, and "\xC2" followed by "\x85" forms U+0085. A
    // "\x85" with no lead byte is not U+0085; it decodes to the replacement character, which is
    // not white space and has to be kept.
    const std::vector<std::string> pieces = {
        " ",    "\n",           "\xC2\xA0",     "\xE2\x80\xA8", "\xE3\x80\x80", "\xC2\x85",
        "x",    "\xFF",         "\xE2\x80",     "\xE2",         "\x80",         "\xA8",
        "\xC2", "\xF0\x9F\x98", "\xE2\x80\x80", "\x85",         "\xE1\x9A\x80",
    };
    // The fixed seed gives the same byte strings on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(5);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Zero is drawn too, which covers the empty string.
    std::uniform_int_distribution<int> length(0, 8);
    for (int i = 0; i < 50'000; ++i) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes += pieces[pick(random)];
        const std::string decoded = utf8::decode_lossy(bytes);
        // ASSERT ends the test at the first mismatch instead of reporting up to 50,000, and
        // PrintToString makes the raw bytes readable.
        ASSERT_EQ(utf8::decode_lossy(trim_undecoded(bytes)), trim(decoded))
            << ::testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace pellwick::unicode
