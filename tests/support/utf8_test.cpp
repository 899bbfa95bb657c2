/*
 * Checks how ill-formed UTF-8 is reported, decoded, shortened and compared, and how system errors
 * are worded. The decoding, excerpt and comparison tests share one rule: a sequence that starts
 * well and breaks off becomes a single replacement character, and a byte that cannot belong to a
 * sequence becomes one of its own. Excerpts apply their limit to the text they show but count what
 * they leave out in input bytes. The note about the rest comes on top of the limit.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/system_error.hpp"

namespace pellwick::utf8 {
namespace {

struct Case {
    std::string input;
    // Describes just the first error, even when `lossy` shows several replacements.
    std::string description;  // empty when valid
    std::string lossy;
};

TEST(Utf8, ErrorsAndLossyDecodingFollowMaximalSubparts) {
    const std::string R(REPLACEMENT_CHARACTER);
    // "\xE2\x82x" has a good start of two bytes, so they share one replacement. In "\xED\xA0\x80"
    // the second byte is already out of range after \xED, so the lead stands alone and each of the
    // other two bytes is replaced separately, giving three.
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
        // Short pieces are shown whole, byte for byte as decoded.
        EXPECT_EQ(lossy_excerpt(c.input, 64), c.lossy);
    }
}

TEST(Utf8, ExcerptsKeepWholeCharactersWithinTheLimitAndCountTheRest) {
    constexpr std::size_t LIMIT = std::size_t{64} * 1024;
    const std::string R(REPLACEMENT_CHARACTER);
    // `a` fills the limit exactly and `almost` leaves one byte free. After `almost`, the two-byte
    // é does not fit, and the z behind it must not slip into the free byte: the excerpt stops at
    // the first character that does not fit, leaving out 2 + 1 = 3 bytes.
    const std::string a(LIMIT, 'a');
    const std::string almost(LIMIT - 1, 'a');
    const struct {
        const char* why;
        std::string input;
        std::string excerpt;
    } cases[] = {
        {"exactly the limit is whole", a, a},
        {"one byte over", a + "b", a + " [... 1 more byte left out]"},
        {"far over", a + std::string(1000, 'b'), a + " [... 1000 more bytes left out]"},
        {"a character across the cut is left out whole", almost + "\xC3\xA9z",
         almost + " [... 3 more bytes left out]"},
        {"a character that ends at the cut stays", std::string(LIMIT - 3, 'a') + "\xE2\x82\xAC!",
         std::string(LIMIT - 3, 'a') + "\xE2\x82\xAC [... 1 more byte left out]"},
        // Each invalid byte shows as three: the limit counts what is shown,
        // the note counts what was written.
        {"invalid bytes that decode past the limit", std::string(30000, '\xFF'),
         [&] {
             std::string shown;
             // 65536 / 3 is 21845 replacements, or 65535 bytes shown. One more would need three
             // bytes where one is left, so 30000 - 21845 = 8155 input bytes are left out.
             for (std::size_t i = 0; i < LIMIT / 3; ++i)
                 shown += R;
             return shown + " [... " + std::to_string(30000 - LIMIT / 3) + " more bytes left out]";
         }()},
        {"an invalid byte that does not fit", std::string(LIMIT - 2, 'a') + "\xFF",
         std::string(LIMIT - 2, 'a') + " [... 1 more byte left out]"},
        {"an incomplete sequence at the end", std::string(LIMIT - 3, 'a') + "\xF0\x9F\x98",
         std::string(LIMIT - 3, 'a') + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string excerpt = lossy_excerpt(c.input, LIMIT);
        EXPECT_EQ(excerpt.size(), c.excerpt.size());
        // EXPECT_TRUE keeps a mismatch from printing two strings of 64 KiB; the size check above
        // tells how far apart they are.
        EXPECT_TRUE(excerpt == c.excerpt);
    }
}

// Control characters, quotes and backslashes take more room written than
// they do as bytes: an excerpt counts them as the widest they are written,
// in an answer ("\u0001") or a log line ("\u{9f}").
TEST(Utf8, ExcerptsCountWhatEscapingMakesOfACharacter) {
    // Room for ten characters that count six, or thirty that count two.
    constexpr std::size_t LIMIT = 60;
    // The mix comes to 9 * 6 + 2 + 4 = 60, so a newline counts six even though JSON can write it
    // in two. U+009F counts six against the limit but two in the note, which counts input bytes.
    const struct {
        const char* why;
        std::string input;
        std::string excerpt;
    } cases[] = {
        {"C0 controls count six", std::string(11, '\x01'),
         std::string(10, '\x01') + " [... 1 more byte left out]"},
        {"NUL counts six", std::string(10, '\0'), std::string(10, '\0')},
        {"DEL counts six", std::string(11, '\x7F'),
         std::string(10, '\x7F') + " [... 1 more byte left out]"},
        {"U+009F counts six, two bytes",
         [] {
             std::string nine_f;
             for (int i = 0; i < 11; ++i)
                 nine_f += "\xC2\x9F";
             return nine_f;
         }(),
         [] {
             std::string nine_f;
             for (int i = 0; i < 10; ++i)
                 nine_f += "\xC2\x9F";
             return nine_f + " [... 2 more bytes left out]";
         }()},
        {"quotes and backslashes count two", std::string(31, '"'),
         std::string(30, '"') + " [... 1 more byte left out]"},
        {"a mix fills the limit exactly", std::string(9, '\n') + "\\" + std::string(4, 'a'),
         std::string(9, '\n') + "\\" + std::string(4, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(lossy_excerpt(c.input, LIMIT), c.excerpt);
    }
    // U+00A0, right after the C1 controls, is no control: its own two bytes.
    std::string nbsp;
    for (int i = 0; i < 31; ++i)
        nbsp += "\xC2\xA0";
    // Thirty of the 31 characters fit at two bytes each; counted as controls, only ten would.
    EXPECT_EQ(lossy_excerpt(nbsp, LIMIT), nbsp.substr(0, 60) + " [... 2 more bytes left out]");
}

TEST(Utf8, LossyEqualComparesTheDecodings) {
    const std::string R(REPLACEMENT_CHARACTER);
    // Equal decodings can come from inputs of different length: the three bytes "\xF0\x9F\x98" and
    // the single "\xFF" both give one replacement, so unequal sizes do not settle the answer. The
    // NUL rows pass their length so that the comparison has to go past the NUL.
    const struct {
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"res1", "res1", true},
        {"res1", "res2", false},
        {"res", "res1", false},
        {"res1", "res", false},
        {"a\xFF", "a\xFE", true},
        {"a\xFF", "a" + R, true},
        {"a\xFF\xFF", "a" + R, false},
        {"\xE2\x82", R, true},  // one maximal ill-formed piece
        {"\xE2\x82x", R + R + "x", false},
        {"\xF0\x9F\x98", "\xFF", true},
        {"\xC3\xA9", "\xC3", false},
        {"\xC3\xA9", "\xC3\xA9", true},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("a\0b", 3), "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " / " + ::testing::PrintToString(c.b));
        EXPECT_EQ(lossy_equal(c.a, c.b), c.equal);
        // The swapped call shows that the order of the arguments does not matter, and the next
        // check ties the result to comparing the full decodings, so a wrong `equal` in the table
        // would show up too.
        EXPECT_EQ(lossy_equal(c.b, c.a), c.equal);
        EXPECT_EQ(lossy_equal(c.a, c.b), decode_lossy(c.a) == decode_lossy(c.b));
    }
}

TEST(SystemErrorText, NamesTheDescriptionAndTheNumber) {
    // The numbers are Linux errno values and the wording comes from the C library, so the expected
    // texts hold for English messages.
    EXPECT_EQ(sys::error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(sys::error_text(13), "Permission denied (os error 13)");
    EXPECT_EQ(sys::error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace pellwick::utf8
