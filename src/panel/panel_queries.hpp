#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "panel/panel_replies.hpp"

// What the control panel knows about users, asked of its helper script.
// Both queries answer "root" whenever the panel cannot tell; only a helper
// that cannot be started is a failure.
namespace pellwick::panel {

[[nodiscard]] std::expected<PanelName, std::string> find_reseller(std::string_view helper_path,
                                                                  std::uint32_t uid,
                                                                  std::chrono::milliseconds limit);

// Whether the panel's administrators include `reseller`, decided while their
// list is read; when the panel cannot tell, the list is taken to hold "root"
// alone.
[[nodiscard]] std::expected<bool, std::string> reseller_is_admin(std::string_view helper_path,
                                                                 const PanelName& reseller,
                                                                 std::chrono::milliseconds limit);

}  // namespace pellwick::panel
