#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// What the control panel knows about users, asked of its helper script.
// Both queries answer "root" whenever the panel cannot tell; only a helper
// that cannot be started is a failure.
namespace pellwick::panel {

[[nodiscard]] std::expected<std::string, std::string> find_reseller(
    std::string_view helper_path, std::uint32_t uid, std::chrono::milliseconds limit);

[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_admins(
    std::string_view helper_path, std::chrono::milliseconds limit);

}  // namespace pellwick::panel
