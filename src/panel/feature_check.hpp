#pragma once

#include <chrono>
#include <string_view>

namespace pellwick {

inline constexpr std::string_view FEATURE_NOTICE =
    "Command is skipped as ZUN feature is not supported in current environment\n"
    "Refer to https://docs.morvane.com/os/editions-comparison/ for more info\n";

// Asks the control panel whether it offers the ZUN feature. Any failure of
// the helper counts as "not offered".
bool panel_feature_available(std::string_view helper_path, std::chrono::milliseconds limit);

// Returns only when the feature is offered; otherwise prints the notice and
// ends the process with status 0.
void check_panel_feature(std::string_view helper_path);

}  // namespace pellwick
