#pragma once

#include <chrono>
#include <string_view>

namespace pellwick::panel {

// Asks the control panel whether it offers the ZUN feature. Any failure of
// the helper counts as "not offered".
[[nodiscard]] bool panel_feature_available(std::string_view helper_path,
                                           std::chrono::milliseconds limit);

}  // namespace pellwick::panel
