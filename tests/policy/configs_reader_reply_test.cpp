/*
 * Checks how read_configs_reader_reply gets one yes or no out of a reply's raw bytes, against
 * fixed answers and against a second, plainer way of finding them. answer_of and answer_by_tree
 * turn their results into the same short text, so one string comparison covers the flag, the
 * fault's wording and its line and column. Positions count the bytes of the decoded and trimmed
 * text, not those of the raw reply.
 */
#include "policy/configs_reader_reply.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/json_vector_file.hpp"
#include "models/json_reader.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::policy {
namespace {

constexpr std::string_view PREFIX = "failed to parse configs_reader output: ";

// "ok true", "ok false" or "err " and the reader's fault, as the vectors write answers.
std::string answer_of(std::string_view reply) {
    const auto answer = read_configs_reader_reply(reply);
    if (answer) return *answer ? "ok true" : "ok false";
    // A failure without the prefix gets a text that equals no expected answer, so the mismatch
    // shows the whole message instead of a blindly cut one.
    if (!answer.error().starts_with(PREFIX)) return "unprefixed failure: " + answer.error();
    return "err " + answer.error().substr(PREFIX.size());
}

// The same answer found the plain way: decode the whole reply, trim it and
// build its tree.
std::string answer_by_tree(std::string_view reply) {
    // An invalid byte decodes to U+FFFD, which takes three bytes in UTF-8, so columns after it are
    // larger than offsets in the raw reply.
    const std::string decoded = utf8::decode_lossy(reply);
    const auto value = models::parse_json(unicode::trim(decoded));
    if (!value) return "err " + models::to_text(value.error());
    const models::JsonValue* member = value->member("notification_allowed");
    const bool* flag = member != nullptr ? member->as_bool() : nullptr;
    // A missing member, a non-boolean one and a plain false all give "ok false"; only a reply that
    // does not parse is an error.
    return flag != nullptr && *flag ? "ok true" : "ok false";
}

TEST(ConfigsReaderReply, ReaderVectors) {
    const auto vectors = testing::load_json_vectors("reader.jsonl");
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE("reader.jsonl line " + std::to_string(v.line) + ": " + v.why);
        EXPECT_EQ(answer_of(v.input), v.expect);
    }
}

TEST(ConfigsReaderReply, ReadsLargeReplies) {
    const std::string padding(10u << 20, 'p');
    EXPECT_EQ(answer_of(R"({"pad":")" + padding + R"(","notification_allowed":true})"), "ok true");
    // The text before the padding has 36 bytes, and the quote, the brace and the x add three: 36 +
    // 10485760 + 3 = 10485799. A fault after the flag still outweighs the flag.
    EXPECT_EQ(
        answer_of(R"({"notification_allowed":true,"pad":")" + padding + "\"}x"),
        "err trailing characters at line 1 column " + std::to_string(36 + padding.size() + 3));
    EXPECT_EQ(answer_of(std::string(1'000'000, '[')),
              "err recursion limit exceeded at line 1 column 128");
}

TEST(ConfigsReaderReply, HugeRepliesGiveTheirAnswersAndFaultsAtTheSamePlaces) {
    std::string numbers = "[";
    for (int i = 0; i < 1'000'000; ++i)
        numbers += "0,";
    // The bracket and a million two-byte items take 2000001 bytes, so the five bytes of 1e999 end
    // at column 2000006. The next two cases put 5 and 34 bytes in front, which gives 2000011 and
    // 2000040.
    numbers += "1e999]";
    const std::string invalid(1'000'000, '\xFF');
    const std::string cases[] = {
        numbers,
        R"({"a":)" + numbers + R"(,"notification_allowed":true})",
        R"({"notification_allowed":true,"a":[)" + numbers + "]}",
        R"({"notification_allowed":")" + invalid + R"("} x)",
        "\n\xC2\xA0" + invalid + "\xE2\x80\xA8",
        R"({"a":")" + invalid + R"(","notification_allowed":true})",
    };
    const std::string expected[] = {
        "err number out of range at line 1 column 2000006",
        "err number out of range at line 1 column 2000011",
        "err number out of range at line 1 column 2000040",
        "err trailing characters at line 1 column 3000029",
        "err expected value at line 1 column 1",
        "ok true",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answer_of(cases[i]), expected[i]);
        EXPECT_EQ(answer_of(cases[i]), answer_by_tree(cases[i]));
    }
}

// The top-level object counts as the first level of nesting, and its last
// "notification_allowed" member is the one that counts, whatever the
// members around it hold.
TEST(ConfigsReaderReply, NestingAndRepeatedMembersAsTheTreeReaderHasThem) {
    // The object takes one level, so 126 arrays inside it reach level 127 and pass. With 127 the
    // last one is level 128 and fails at column 5 + 127 = 132.
    const auto nested = [](int depth) {
        return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"notification_allowed":true})";
    };
    EXPECT_EQ(answer_of(nested(126)), "ok true");
    EXPECT_EQ(answer_of(nested(127)), "err recursion limit exceeded at line 1 column 132");
    EXPECT_EQ(answer_of(std::string(127, '[') + std::string(127, ']')), "ok false");
    EXPECT_EQ(answer_of(std::string(128, '[') + std::string(128, ']')),
              "err recursion limit exceeded at line 1 column 128");
    // A later member replaces an earlier true even when it holds an array, and a member of an
    // inner object does not count. The last two replies fail although a valid true came first: at
    // the brace in column 56, where tru breaks off, and at the last hex digit in column 40.
    const std::string repeated[] = {
        R"({"notification_allowed":true,"notification_allowed":false})",
        R"({"notification_allowed":false,"x":{"notification_allowed":true}})",
        R"({"notification_allowed":"true"})",
        R"({"notification_allowed":true,"notification_allowed":[true]})",
        R"({"notification_allowed":false,"notification_allowed":true})",
        R"({"notification_allowed":true,"notification_allowed":tru})",
        R"({"notification_allowed":true,"y":"\uDC00"})",
    };
    const std::string expected[] = {
        "ok false",
        "ok false",
        "ok false",
        "ok false",
        "ok true",
        "err expected ident at line 1 column 56",
        "err lone leading surrogate in hex escape at line 1 column 40",
    };
    for (std::size_t i = 0; i < std::size(repeated); ++i) {
        SCOPED_TRACE(repeated[i]);
        EXPECT_EQ(answer_of(repeated[i]), expected[i]);
    }
}

// Reading the reply as it came, without decoding it first, gives every
// answer and every fault position that decoding and building a tree gives:
// random replies from pieces of JSON, invalid and multi-byte UTF-8, Unicode
// white space and line breaks.
TEST(ConfigsReaderReply, AgreesWithDecodingAndBuildingATreeOnAnyBytes) {
    const std::vector<std::string> pieces = {
        "{",
        "}",
        "[",
        "]",
        ",",
        ":",
        "\"notification_allowed\"",
        "\"a\"",
        "true",
        "false",
        "null",
        "tru",
        "\"",
        "\\",
        "\\u",
        "\\uD800",
        "\\uDC00",
        "00",
        "1e999",
        "-",
        "1",
        ".",
        "e",
        " ",
        "\n",
        "\r\n",
        "\xFF",
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xC3\xA9",
        "\xC2\xA0",
        "\xE2\x80\xA8",
        "\xC2\x85",
        "\x01",
        "x",
    };
    // Members of an object, some of them broken.
    const std::vector<std::string> members = {
        "\"notification_allowed\":true",
        "\"notification_allowed\":false",
        "\"notification_allowed\" : true",
        "\"x\":[1,{\"a\":null}]",
        "\"y\":\"\xFF\xE2\x82\"",
        "\"notification_allowed\":\"true\"",
        "\"\xFF\":true",
        "\"z\":\"\\uD83D\\uDE00\"",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick_piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_member(0, members.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    std::uniform_int_distribution<int> coin(0, 3);
    const auto some_pieces = [&](int most) {
        std::string text;
        // length gives 1 to 14, so a most of 14 yields at least one piece, while 2 and 3 can also
        // yield none.
        for (int n = length(random) % (most + 1); n > 0; --n)
            text += pieces[pick_piece(random)];
        return text;
    };
    int allowed = 0;
    int faults = 0;
    for (int i = 0; i < 200'000; ++i) {
        std::string reply;
        if (i % 2 == 0) {
            reply = some_pieces(14);
        } else {
            // An object of members, with a few random pieces somewhere.
            reply = "{";
            for (int n = length(random) % 4; n > 0; --n) {
                reply += members[pick_member(random)];
                if (n > 1) reply += ",";
            }
            reply += "}";
            // The offset counts bytes and may be the very end, so the pieces can split a string, a
            // literal or a multi-byte character.
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, reply.size())(random);
            reply.insert(at, coin(random) == 0 ? some_pieces(2) : "");
            if (coin(random) == 0) reply += some_pieces(3);
        }
        const std::string answer = answer_of(reply);
        ASSERT_EQ(answer, answer_by_tree(reply)) << ::testing::PrintToString(reply);
        allowed += answer == "ok true" ? 1 : 0;
        faults += answer.starts_with("err ") ? 1 : 0;
    }
    // Enough of each kind of answer to compare.
    EXPECT_GT(allowed, 100);
    EXPECT_GT(faults, 50'000);
    // What is left over are the "ok false" answers.
    EXPECT_GT(200'000 - faults - allowed, 100);
}

}  // namespace
}  // namespace pellwick::policy
