#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace pellwick::policy {

// Asks the statistics package's settings reader whether notifications are
// allowed for the calling user.
[[nodiscard]] std::expected<bool, std::string> configs_reader_allowed(
    std::string_view reader_path, std::chrono::milliseconds limit);

}  // namespace pellwick::policy
