#include "panel/feature_check.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "panel/helper_runner.hpp"
#include "support/unicode.hpp"
#include "support/write_all.hpp"

namespace pellwick {

bool panel_feature_available(std::string_view helper_path, std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"panel-feature", "ZUN"};
    const auto output = run_helper(helper_path, args, limit);
    return output && unicode::trim(*output) == "true";
}

void check_panel_feature(std::string_view helper_path) {
    if (panel_feature_available(helper_path, HELPER_TIMEOUT)) return;
    write_all(STDOUT_FILENO, FEATURE_NOTICE);
    std::_Exit(0);
}

}  // namespace pellwick
