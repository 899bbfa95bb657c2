#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "policy/settings.hpp"

// A settings file read whole into a table: the reference the streamed reader
// (policy::read_settings, policy::SettingsScanner) is held to.
namespace pellwick::models {

// Upper-cased key to trimmed value. Looked up by exact key; string_view
// lookups need no copy.
using ConfigMap = std::map<std::string, std::string, std::less<>>;

// The KEY=value lines of a settings file's content; text that is not
// entirely valid UTF-8 gives an empty table.
[[nodiscard]] ConfigMap parse_config(std::string_view text);

// Reads one settings file whole. Never fails: a file that is missing,
// unreadable, not a regular file, or not entirely valid UTF-8 gives an empty
// table.
[[nodiscard]] ConfigMap read_config(std::string_view path);

// What the policy keeps of parse_config's table: config_flag of each of
// `keys` it sets, and whether it is empty.
[[nodiscard]] policy::Settings parse_settings(std::string_view text,
                                              std::span<const std::string_view> keys);

}  // namespace pellwick::models
