#include "policy/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/test_support.hpp"
#include "models/settings_model.hpp"

namespace pellwick::policy {
namespace {

using namespace std::string_literals;

constexpr std::string_view KEYS[] = {"NOTIFY_CUSTOMER", "A", "B", "ID", "STRASSE", "A B"};
constexpr std::size_t CHUNK = SETTINGS_CHUNK;

class StreamedSettings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    std::string write(const std::string& content) {
        const std::string path = temp_.root() + "/Pellwick.cfg";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        EXPECT_TRUE(out.good()) << path;
        return path;
    }

    // Reads `content` from a file at each chunk size, expecting what
    // parse_settings gives for it whole.
    void expect_same_as_whole(const std::string& content,
                              std::initializer_list<std::size_t> chunks) {
        const Settings whole = models::parse_settings(content, KEYS);
        const std::string path = write(content);
        for (const std::size_t chunk : chunks) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            const Settings streamed = read_settings_in_chunks(path, KEYS, chunk);
            EXPECT_EQ(streamed.empty, whole.empty);
            EXPECT_EQ(streamed.flags, whole.flags);
        }
    }

    testing::TempDir temp_;
};

// Text placed so that its last byte falls at a chunk's end.
std::string ending_at_chunk(const std::string& text, char pad = ' ') {
    return std::string(CHUNK - text.size(), pad) + text;
}

TEST_F(StreamedSettings, AnyChunkSizeGivesWhatTheWholeTextGives) {
    const std::string contents[] = {
        "",
        "\n\n\r\n",
        "NOTIFY_CUSTOMER=yes\n",
        "notify_customer = Yes\r\nA=1\nB=no\nOTHER=yes",
        // Later lines override earlier ones; comments and lines without '='
        // set nothing.
        "A=1\nA=no\n a = TRUE \n#A=0\n;A=0\nA\n",
        "A=1\n# only a comment\nB=\n",
        "=yes\n= \n",
        // '=' in the value is value text; '#' after the start is key text.
        "A=B=yes\nB==1\nK#=1\n",
        // Carriage returns: before the line feed, alone, doubled, inside.
        "A=1\r\r\nB=\r1\n",
        "A=1\rB=2\n",
        "A=y\r",
        // Multi-byte white space around and inside keys and values.
        "\u00A0straße\u3000=\u2003yes\u3000\n",
        "\u2028\u0131d=ﬅ\nA\u0085=\u0085Y\u0085\n",
        "a\u3000b=1\na \u00A0 b=yes\n",
        // A value of 16 bytes and of 17, and one of 16 once trimmed.
        "A=ye\u017F" + std::string(12, 'x') + "\nB=" + std::string(17, 'y') + "\n",
        "A=\u3000\u3000yes\u3000\u3000\u3000\u3000\u3000\u3000\n",
        "A=y" + std::string(14, ' ') + "s\nB=y" + std::string(13, ' ') + "s\n",
        "A=ye\u017F\nB=yes" + "\u3000"s + "\u3000x\n",
        // Keys far longer than any asked, with or without inner white space.
        "notify_customer" + std::string(100, 'x') + "=yes\nA=1\n",
        "A" + std::string(80, ' ') + "B=yes\n" + "A" + std::string(3, ' ') + "b=yes\n",
        "A B=1\nA  B=0\n",
        // Any invalid byte empties everything, wherever it stands.
        "A=1\nB=\xFF\n",
        "A=1\n# caf\xE9\n",
        "\xC0\xAF=1\nA=1\n",
        "A=1\n;\xED\xA0\x80\n",
        "A=1\nB=\xE2\x82",
        "A=1\nB=\xE2\x82x\n",
        "A=\xF0\x9F\x98",
        "A=1\n\xF4\x90\x80\x80\n",
        "NO\0TE=1\nA=x\0\n"s,
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(::testing::PrintToString(content));
        expect_same_as_whole(content, {1, 2, 3, 7, CHUNK});
    }
}

TEST_F(StreamedSettings, CharactersAndWordsCutByTheRealChunkSize) {
    const std::string contents[] = {
        // U+3000 white space cut after its first and second byte.
        std::string(CHUNK - 1, ' ') + "\u3000NOTIFY_CUSTOMER=yes\n",
        std::string(CHUNK - 2, ' ') + "\u3000NOTIFY_CUSTOMER=yes\n",
        ending_at_chunk("NOTIFY_CUSTOMER=y") + "es\n",
        ending_at_chunk("NOTIFY_CUS") + "TOMER=1\n",
        ending_at_chunk("A=ye\xC5") + "\xBF\n",
        // Invalid sequences cut by the chunk's end, or ending the file there.
        ending_at_chunk("A=1\n\xE2\x82") + "x\n",
        ending_at_chunk("A=1\n\xE2\x82"),
        ending_at_chunk("A=1\n\xE2") + "\x82\xAC\n",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(::testing::PrintToString(content.substr(CHUNK - 20)));
        expect_same_as_whole(content, {3, 7, 4096, CHUNK});
    }
}

// Runs of white space and lines far longer than a chunk are counted, not
// kept; the answers are checked against known ones as well as against the
// whole text.
TEST_F(StreamedSettings, LongRunsOfWhiteSpaceAroundKeysAndValues) {
    const std::string run(3 * CHUNK + 5, ' ');
    const std::string wide_run = [] {
        std::string s;
        for (std::size_t i = 0; i < CHUNK; ++i)
            s += "\u3000";
        return s;
    }();
    struct Case {
        std::string content;
        bool empty;
        bool notify;
    };
    const Case cases[] = {
        {.content = run + "NOTIFY_CUSTOMER=yes\n", .empty = false, .notify = true},
        {.content = run + "\n" + run + "NOTIFY_CUSTOMER" + run + "=" + run + "yes" + run + "\r\n",
         .empty = false,
         .notify = true},
        {.content = "NOTIFY_CUSTOMER=" + wide_run + "TRUE" + wide_run,
         .empty = false,
         .notify = true},
        // White space inside the value or the key makes them long.
        {.content = "NOTIFY_CUSTOMER=y" + run + "es\n", .empty = false, .notify = false},
        {.content = "NOTIFY" + run + "_CUSTOMER=yes\n", .empty = false, .notify = false},
        {.content = "NOTIFY_CUSTOMER=yes\nNOTIFY_CUSTOMER=" + std::string(3 * CHUNK, 'y') + "\n",
         .empty = false,
         .notify = false},
        {.content = "NOTIFY_CUSTOMER=yes\n#" + run + "\n" + run + ";\n",
         .empty = false,
         .notify = true},
        {.content = run + "NOTIFY_CUSTOMER" + run + "\n", .empty = true, .notify = false},
        {.content = "NOTIFY_CUSTOMER=yes\n" + run + "\xFF", .empty = true, .notify = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content.substr(0, 40)));
        const Settings streamed = read_settings(write(c.content), KEYS);
        EXPECT_EQ(streamed.empty, c.empty);
        EXPECT_EQ(streamed.flag("NOTIFY_CUSTOMER"), c.notify);
        expect_same_as_whole(c.content, {7, 4096, CHUNK});
    }
}

TEST(SettingsScanner, PiecesOfAnySizeGiveTheWholeTextsSettings) {
    const std::string content =
        "\u00A0straße\u3000=\u2003yes\u3000\nA=1\r\nB=ye\u017F\n#A=0\nA B = Y \n";
    const Settings whole = models::parse_settings(content, KEYS);
    ASSERT_EQ(whole.flags,
              (decltype(whole.flags){{"A", true}, {"A B", true}, {"B", true}, {"STRASSE", true}}));
    for (std::size_t step = 1; step <= content.size(); ++step) {
        SCOPED_TRACE("pieces of " + std::to_string(step));
        SettingsScanner scanner(KEYS);
        for (std::size_t at = 0; at < content.size(); at += step)
            scanner.feed(std::string_view(content).substr(at, step));
        const Settings streamed = scanner.finish();
        EXPECT_EQ(streamed.empty, whole.empty);
        EXPECT_EQ(streamed.flags, whole.flags);
    }
}

// What the policy keeps of a file is what it would look up in the whole
// table: for each key asked for, config_flag of its value; and whether the
// table is empty.
TEST_F(StreamedSettings, OnlyTheKeysAskedForAreKeptAsTheirFlags) {
    constexpr std::string_view ASKED[] = {"NOTIFY_CUSTOMER", "A", "ID", "B", "C"};
    const std::string contents[] = {
        "",
        "# only a comment\n",
        "notify_customer = Yes\nA=1\nB=no\nOTHER=yes\n",
        "NOTIFY_CUSTOMER=no\nnotify_customer=1\n",
        "\u2028\u0131d=TRUE\n",
        // Keys that upper-case to a shorter one, or far longer than any asked.
        "NOTIFY_CU\u017FTOMER=y\n",
        "notify_customer" + std::string(100, 'x') + "=yes\n",
        "A=1\nB=\xFF\n",
        // A value longer than any true word, and one padded by white space.
        "A=" + std::string(40, 'Y') + "\nB=\u3000\u3000YES\u3000\n",
        "UNASKED=1\n",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(::testing::PrintToString(content));
        const models::ConfigMap whole = models::parse_config(content);
        for (const Settings& kept :
             {models::parse_settings(content, ASKED), read_settings(write(content), ASKED)}) {
            EXPECT_EQ(kept.empty, whole.empty());
            for (const std::string_view key : ASKED) {
                const auto found = whole.find(key);
                EXPECT_EQ(kept.flag(key),
                          config_flag(found == whole.end()
                                          ? std::nullopt
                                          : std::optional<std::string_view>(found->second)))
                    << key;
            }
            for (const auto& [key, flag] : kept.flags)
                EXPECT_NE(std::ranges::find(ASKED, key), std::end(ASKED)) << "kept " << key;
        }
    }
}

TEST(ResellerConfigPath, NameIsInsertedAsGivenUnlessItCannotNameAFile) {
    struct Case {
        std::string reseller;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {.reseller = "res1", .path = "/etc/x/resellers.d/res1_Pellwick.cfg"},
        {.reseller = " Res 1 ", .path = "/etc/x/resellers.d/ Res 1 _Pellwick.cfg"},
        {.reseller = "..", .path = "/etc/x/resellers.d/.._Pellwick.cfg"},
        {.reseller = "réseller", .path = "/etc/x/resellers.d/réseller_Pellwick.cfg"},
        {.reseller = "a/b", .path = std::nullopt},
        {.reseller = "../../Pellwick", .path = std::nullopt},
        {.reseller = "/", .path = std::nullopt},
        {.reseller = "res\0"
                     "1"s,
         .path = std::nullopt},
        {.reseller = "\0"s, .path = std::nullopt},
        // The longest path the system takes is PATH_MAX bytes less one.
        {.reseller = std::string(4095 - 32, 'r'),
         .path = "/etc/x/resellers.d/" + std::string(4095 - 32, 'r') + "_Pellwick.cfg"},
        {.reseller = std::string(4096 - 32, 'r'), .path = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reseller));
        EXPECT_EQ(reseller_config_path("/etc/x/resellers.d", c.reseller), c.path);
    }
}

TEST(ConfigFlag, OnlyYesLikeValuesAreTrue) {
    struct Case {
        std::optional<std::string> value;
        bool expected;
    };
    const Case cases[] = {
        {.value = "y", .expected = true},
        {.value = "Y", .expected = true},
        {.value = "yes", .expected = true},
        {.value = "Yes", .expected = true},
        {.value = "YES", .expected = true},
        {.value = "true", .expected = true},
        {.value = "TRUE", .expected = true},
        {.value = "tRuE", .expected = true},
        {.value = "1", .expected = true},
        {.value = "ye\u017F", .expected = true},  // long s upper-cases to S
        {.value = std::nullopt, .expected = false},
        {.value = "", .expected = false},
        {.value = "t", .expected = false},
        {.value = "on", .expected = false},
        {.value = "enable", .expected = false},
        {.value = "2", .expected = false},
        {.value = "no", .expected = false},
        {.value = "false", .expected = false},
        {.value = "0", .expected = false},
        {.value = "\"yes\"", .expected = false},
        {.value = " yes", .expected = false},
        {.value = "yes ", .expected = false},
        {.value = "yes # on", .expected = false},
        {.value = "01", .expected = false},
        {.value = "yess", .expected = false},
        {.value = "\xEF\xBB\xBFyes", .expected = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        const std::optional<std::string_view> value =
            c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(config_flag(value), c.expected);
    }
}

}  // namespace
}  // namespace pellwick::policy
