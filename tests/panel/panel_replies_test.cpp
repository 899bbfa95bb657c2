#include "panel/panel_replies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/json_vector_file.hpp"
#include "models/json_reader.hpp"
#include "models/panel_replies_model.hpp"
#include "support/utf8.hpp"

namespace pellwick::panel {
namespace {

using testing::load_json_vectors;

// The vectors write names as JSON string contents, escapes included.
std::string unescape(const std::string& contents) {
    const auto value = models::parse_json("\"" + contents + "\"");
    if (!value || !value->as_string()) {
        ADD_FAILURE() << "bad expected name: " << contents;
        return {};
    }
    return *value->as_string();
}

std::vector<std::string> names_of(const std::string& compact) {
    std::vector<std::string> names;
    const auto value = models::parse_json(compact);
    if (!value || !value->as_array()) {
        ADD_FAILURE() << "bad expected list: " << compact;
        return names;
    }
    for (const models::JsonValue& name : *value->as_array())
        names.push_back(*name.as_string());
    return names;
}

// The reseller the decoded lookup names, answered as the program answers:
// "root" when the reply does not decode, lists no user, or gives the first
// user an empty reseller.
std::string reseller_by_model(std::string_view reply) {
    const auto decoded = models::decode_lookup_result(reply);
    if (!decoded || decoded->resellers.empty() || decoded->resellers.front().empty()) return "root";
    return decoded->resellers.front();
}

TEST(PanelReplies, LookupVectors) {
    const auto vectors = load_json_vectors("lookup.jsonl");
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE("lookup.jsonl line " + std::to_string(v.line) + ": " + v.why);
        // The caller hands over the reply with invalid bytes already replaced.
        const std::string reply = utf8::decode_lossy(v.input);
        const auto decoded = models::decode_lookup_result(reply);
        const std::string reseller = reseller_from_reply(reply).text();
        if (v.expect == "fail") {
            EXPECT_FALSE(decoded.has_value());
            EXPECT_EQ(reseller, "root");
        } else {
            ASSERT_TRUE(v.expect.starts_with("ok "));
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(reseller, unescape(v.expect.substr(3)));
            EXPECT_EQ(reseller_by_model(reply), unescape(v.expect.substr(3)));
        }
    }
}

TEST(PanelReplies, AdminVectors) {
    const auto vectors = load_json_vectors("admins.jsonl");
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE("admins.jsonl line " + std::to_string(v.line) + ": " + v.why);
        const auto decoded = models::decode_admin_list(utf8::decode_lossy(v.input));
        if (v.expect == "fail") {
            EXPECT_FALSE(decoded.has_value());
        } else {
            ASSERT_TRUE(v.expect.starts_with("ok "));
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, names_of(v.expect.substr(3)));
        }
    }
}

// Deciding while the list is read answers as looking the name up in the
// decoded list would, for every vector and names in and out of it.
TEST(PanelReplies, AdminsIncludeAgreesWithTheDecodedList) {
    const auto vectors = load_json_vectors("admins.jsonl");
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE("admins.jsonl line " + std::to_string(v.line) + ": " + v.why);
        const auto decoded = models::decode_admin_list(utf8::decode_lossy(v.input));
        std::vector<std::string> names{"root", "", "admin", "\xFF", "a\xEF\xBF\xBD"};
        if (decoded) names.insert(names.end(), decoded->begin(), decoded->end());
        for (const std::string& name : names) {
            SCOPED_TRACE(::testing::PrintToString(name));
            const auto found = admins_include(v.input, PanelName{.bytes = name});
            ASSERT_EQ(found.has_value(), decoded.has_value());
            if (!found) continue;
            EXPECT_EQ(*found,
                      std::ranges::find(*decoded, utf8::decode_lossy(name)) != decoded->end());
        }
    }
    // A list of many empty names is decided without keeping them.
    std::string many = "[\"\"";
    for (int i = 0; i < 100'000; ++i)
        many += ",\"\"";
    EXPECT_EQ(admins_include(many + ",\"res1\"]", PanelName{.bytes = "res1"}), true);
    EXPECT_EQ(admins_include(many + "]", PanelName{.bytes = "res1"}), false);
    EXPECT_EQ(admins_include(many + ",1]", PanelName{.bytes = ""}), std::nullopt);
}

TEST(PanelReplies, LookupKeepsEveryUserInOrderWhicheverFormTheyTake) {
    const struct {
        std::string reply;
        std::vector<std::string> resellers;
    } cases[] = {
        {.reply = R"({"users":[{"reseller":"a"},["b"],{"x":[],"reseller":"c"}]})",
         .resellers = {"a", "b", "c"}},
        {.reply = R"([[["a"],{"reseller":""}]])", .resellers = {"a", ""}},
        {.reply = R"({"users":[]})", .resellers = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto decoded = models::decode_lookup_result(c.reply);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->resellers, c.resellers);
    }
}

TEST(PanelReplies, SkipsDeepAndLargeMembersWithoutLimits) {
    const std::string tail = R"("users":[{"reseller":"res1"}]})";
    const std::string deep_arrays = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    std::string deep_objects;
    for (int i = 0; i < 200'000; ++i)
        deep_objects += R"({"\uDC00":1e999,"a":)";
    deep_objects += "null" + std::string(200'000, '}');
    const std::string large = "\"" + std::string(10u << 20, 'x') + "\"";

    for (const std::string& skipped : {deep_arrays, deep_objects, large}) {
        EXPECT_EQ(
            reseller_from_reply(std::string("{\"x\":").append(skipped).append(",").append(tail))
                .text(),
            "res1");
        EXPECT_EQ(
            reseller_from_reply(R"({"users":[{"x":)" + skipped + R"(,"reseller":"r2"}]})").text(),
            "r2");
    }
    // Still checked for syntax: one bracket short, or one too many.
    const std::string unclosed = std::string(1'000'000, '[') + std::string(999'999, ']');
    EXPECT_FALSE(models::decode_lookup_result("{\"x\":" + unclosed + "," + tail));
    EXPECT_FALSE(models::decode_lookup_result("{\"x\":" + deep_arrays + "]," + tail));
    EXPECT_FALSE(models::decode_lookup_result(std::string(1'000'000, '[')));
    EXPECT_FALSE(models::decode_admin_list(std::string(1'000'000, '[')));
}

// Skipping a member must accept every value the reader accepts, and refuse
// every value the reader refuses for its syntax (as opposed to its depth,
// number range or surrogate halves, which a skipped value is not checked for).
TEST(PanelReplies, SkippedMembersFollowTheReadersSyntax) {
    const std::string alphabet = "[]{}\",:-+.019eEtrufalsn \n\\u\x01xD";
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 16);
    int accepted = 0;
    for (int i = 0; i < 100'000; ++i) {
        std::string member;
        for (int n = length(random); n > 0; --n)
            member += alphabet[pick(random)];
        const auto value = models::parse_json(member);
        const std::string reply = R"({"x":)" + member + R"(,"users":[{"reseller":"r"}]})";
        const bool skipped = reseller_from_reply(reply).text() == "r";
        // The decoded lookup skips what the program skips.
        EXPECT_EQ(models::decode_lookup_result(reply).has_value(), skipped) << member;
        if (value) {
            ++accepted;
            EXPECT_TRUE(skipped) << member;
            continue;
        }
        const std::string& problem = value.error().description;
        // A member that is a whole value followed by more text may still fit
        // the reply, as in `1,"a":2`; only syntax faults inside the value count.
        if (problem == "trailing characters" || problem == "number out of range" ||
            problem == "lone leading surrogate in hex escape" ||
            problem == "unexpected end of hex escape") {
            continue;
        }
        EXPECT_FALSE(skipped) << member << " (" << problem << ")";
    }
    EXPECT_GT(accepted, 100);  // the alphabet yields enough valid members to compare
}

// The resellers a lookup keeps, or "fail".
std::vector<std::string> resellers_of(std::string_view reply) {
    const auto decoded = models::decode_lookup_result(reply);
    if (!decoded) return {"fail"};
    return decoded->resellers;
}

// The replies are read as the helper wrote them, without decoding them
// first: every answer is the one the lossy decoding of the reply gives, with
// invalid bytes inside the kept texts, in skipped members, or where they
// break the shape; escapes next to invalid bytes still add whole characters.
TEST(PanelReplies, RepliesAsWrittenReadAsTheirLossyDecoding) {
    std::vector<std::string> replies;
    for (const char* file : {"lookup.jsonl", "admins.jsonl"})
        for (const auto& v : load_json_vectors(file))
            replies.push_back(v.input);
    const std::vector<std::string> pieces = {
        "\xFF",    "\xE2\x82", "\xF0\x9F\x98",   "\xC3", "\x80\x80", "\xC3\xA9",     "a",
        "\\u00e9", "\\n",      "\\uD83D\\uDE00", "\\\"", " ",        "\xED\xA0\x80",
    };
    const std::vector<std::string> breaks = {"", "", "", "\xFF", "\"", ",", "]", "\\uDC00", "\x01"};
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_break(0, breaks.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    const auto text = [&] {
        std::string contents;
        for (int n = length(random); n > 0; --n)
            contents += pieces[pick(random)];
        return "\"" + contents + breaks[pick_break(random)] + "\"";
    };
    for (int i = 0; i < 20'000; ++i) {
        replies.push_back(R"({"x":)" + text() + R"(,"users":[{"reseller":)" + text() + R"(},[)" +
                          text() + "]]}" + breaks[pick_break(random)]);
        replies.push_back("[" + text() + "," + text() + "]" + breaks[pick_break(random)]);
    }
    std::size_t kept_invalid = 0;
    for (const std::string& reply : replies) {
        SCOPED_TRACE(::testing::PrintToString(reply));
        const std::string decoded = utf8::decode_lossy(reply);
        const auto resellers = resellers_of(reply);
        ASSERT_EQ(resellers, resellers_of(decoded));
        ASSERT_EQ(reseller_from_reply(reply).text(), reseller_from_reply(decoded).text());
        ASSERT_EQ(reseller_from_reply(reply).text(), reseller_by_model(reply));
        ASSERT_EQ(models::decode_admin_list(reply), models::decode_admin_list(decoded));
        const PanelName first{.bytes = resellers.empty() ? "root" : resellers.front()};
        ASSERT_EQ(admins_include(reply, first), admins_include(decoded, first));
        if (!resellers.empty() && resellers.front().find("\xEF\xBF\xBD") != std::string::npos)
            ++kept_invalid;
    }
    EXPECT_GT(kept_invalid, 1000u);  // enough kept texts had invalid bytes to compare
}

// Only the first user's reseller is kept for the answer; the users after it
// are still checked as fully as the first.
TEST(PanelReplies, ResellerChecksEveryUserButKeepsTheFirst) {
    const std::string later(1u << 20, 'x');
    EXPECT_EQ(
        reseller_from_reply(R"({"users":[{"reseller":"r1"},{"reseller":")" + later + R"("}]})")
            .text(),
        "r1");
    EXPECT_EQ(reseller_from_reply(R"({"users":[{"reseller":"r1"},{"reseller":"\uDC00"}]})").text(),
              "root");
    EXPECT_EQ(reseller_from_reply(R"({"users":[{"reseller":"r1"},{"reseller":1}]})").text(),
              "root");
    EXPECT_EQ(reseller_from_reply(R"({"users":[{"reseller":"r1"},{"x":"a"}]})").text(), "root");
    EXPECT_EQ(
        reseller_from_reply(R"({"users":[{"reseller":"r1"},{"reseller":"a","reseller":"b"}]})")
            .text(),
        "root");
}

}  // namespace
}  // namespace pellwick::panel
