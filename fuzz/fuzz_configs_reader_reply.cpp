// The settings reader's reply: never crashes; a refusal carries its reason;
// reading the reply as it came gives what decoding it, trimming it and
// building its tree gives, fault positions included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "models/json_reader.hpp"
#include "policy/configs_reader_reply.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = pellwick::policy::read_configs_reader_reply(text);
    const std::string decoded = pellwick::utf8::decode_lossy(text);
    const auto tree = pellwick::models::parse_json(pellwick::unicode::trim(decoded));
    if (!reply) {
        FUZZ_CHECK(reply.error().starts_with("failed to parse configs_reader output: "));
        FUZZ_CHECK(!tree);
        FUZZ_CHECK(reply.error() == "failed to parse configs_reader output: " +
                                        pellwick::models::to_text(tree.error()));
        return 0;
    }
    FUZZ_CHECK(tree);
    const pellwick::models::JsonValue* member = tree->member("notification_allowed");
    const bool* flag = member != nullptr ? member->as_bool() : nullptr;
    FUZZ_CHECK(*reply == (flag != nullptr && *flag));
    return 0;
}
