#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellwick::policy {

// The settings reader's reply on standard output: true only for a JSON object
// whose member "notification_allowed" (its last occurrence) is the literal
// true. A reply that is not one JSON value gives
// "failed to parse configs_reader output: " and the reader's fault.
[[nodiscard]] std::expected<bool, std::string> read_configs_reader_reply(
    std::string_view stdout_bytes);

}  // namespace pellwick::policy
