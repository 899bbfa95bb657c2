#include "policy/configs_reader_reply.hpp"

#include <string>

#include "support/json_reader.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::policy {

std::expected<bool, std::string> read_configs_reader_reply(std::string_view stdout_bytes) {
    const std::string decoded = utf8::decode_lossy(stdout_bytes);
    // Fault positions count from the trimmed text.
    const auto value = json::parse_json(unicode::trim(decoded));
    if (!value) {
        return std::unexpected("failed to parse configs_reader output: " +
                               json::to_text(value.error()));
    }
    const json::Value* allowed = value->member("notification_allowed");
    const bool* flag = allowed != nullptr ? allowed->as_bool() : nullptr;
    return flag != nullptr && *flag;
}

}  // namespace pellwick::policy
