#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.hpp"

// Which events reach the log, from a comma-separated list of directives:
// "level", "target=level" or a bare module-path target (every level).
namespace pellwick::frontend {

struct Directive {
    std::string target;               // empty: every target
    std::optional<log::Level> level;  // lowest level let through; absent: off
};

struct Filter {
    std::vector<Directive> directives;
};

// Absent when any directive is invalid: the whole text is then unusable.
[[nodiscard]] std::optional<Filter> parse_filter(std::string_view text);

// The directive with the longest target that prefixes `target` decides;
// among equally long ones the later wins. No match: rejected.
[[nodiscard]] bool allows(const Filter& filter, log::Level level, std::string_view target);

// The filter for the environment value: the default when it is unset, not
// UTF-8 or unusable.
Filter filter_from_env(const char* value);

}  // namespace pellwick::frontend
