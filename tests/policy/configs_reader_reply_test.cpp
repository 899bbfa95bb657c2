#include "policy/configs_reader_reply.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json_vector_file.hpp"

namespace pellwick::policy {
namespace {

constexpr std::string_view PREFIX = "failed to parse configs_reader output: ";

// "ok true", "ok false" or "err " and the reader's fault, as the vectors write answers.
std::string answer_of(std::string_view reply) {
    const auto answer = read_configs_reader_reply(reply);
    if (answer) return *answer ? "ok true" : "ok false";
    if (!answer.error().starts_with(PREFIX)) return "unprefixed failure: " + answer.error();
    return "err " + answer.error().substr(PREFIX.size());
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
    EXPECT_EQ(
        answer_of(R"({"notification_allowed":true,"pad":")" + padding + "\"}x"),
        "err trailing characters at line 1 column " + std::to_string(36 + padding.size() + 3));
    EXPECT_EQ(answer_of(std::string(1'000'000, '[')),
              "err recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace pellwick::policy
