#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The administrator's and the resellers' settings files: KEY=value lines.
namespace pellwick::policy {

// Upper-cased key to trimmed value. Looked up by exact key; string_view
// lookups need no copy.
using ConfigMap = std::map<std::string, std::string, std::less<>>;

// The KEY=value lines of a settings file's content; text that is not
// entirely valid UTF-8 gives an empty table.
ConfigMap parse_config(std::string_view text);

// Reads one settings file. Never fails: a file that is missing, unreadable,
// not a regular file, or not entirely valid UTF-8 gives an empty table.
ConfigMap read_config(std::string_view path);

// `dir` + "/" + reseller + "_Pellwick.cfg", or nothing when the name holds
// '/' or NUL, or makes the path too long for the system, and so cannot name
// a file in `dir`.
[[nodiscard]] std::optional<std::string> reseller_config_path(std::string_view dir,
                                                              std::string_view reseller);

// True when the value, upper-cased, is "Y", "1", "YES" or "TRUE"; an absent
// value is false.
[[nodiscard]] bool config_flag(std::optional<std::string_view> value);

}  // namespace pellwick::policy
