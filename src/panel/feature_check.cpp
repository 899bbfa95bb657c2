/*
 * Turns one helper run into a yes or no: only a successful run whose trimmed output is exactly
 * "true" counts as yes.
 */
#include "panel/feature_check.hpp"

#include <string>
#include <vector>

#include "panel/helper_runner.hpp"
#include "support/unicode.hpp"

namespace pellwick::panel {

bool panel_feature_available(std::string_view helper_path, std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"panel-feature", "ZUN"};
    const auto output = run_helper(helper_path, args, limit);
    return output && unicode::trim(*output) == "true";
}

}  // namespace pellwick::panel
