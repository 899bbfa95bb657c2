#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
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

// What the policy takes from one settings file: config_flag of each key it
// asks for, and whether the file sets anything at all. Only these are kept,
// so a file of a million settings, or of one endless value, costs no more
// than its text.
struct Settings {
    std::map<std::string, bool, std::less<>> flags;  // only keys the file sets
    bool empty = true;                               // parse_config's table would be empty

    // config_flag of the key's value in parse_config's table.
    [[nodiscard]] bool flag(std::string_view key) const;
};

[[nodiscard]] Settings parse_settings(std::string_view text,
                                      std::span<const std::string_view> keys);

// As read_config, keeping only `keys`; read a chunk at a time, so that a
// file of any size, or of one line of gigabytes, costs a fixed amount.
[[nodiscard]] Settings read_settings(std::string_view path, std::span<const std::string_view> keys);

// `dir` + "/" + reseller + "_Pellwick.cfg", or nothing when the name holds
// '/' or NUL, or makes the path too long for the system, and so cannot name
// a file in `dir`.
[[nodiscard]] std::optional<std::string> reseller_config_path(std::string_view dir,
                                                              std::string_view reseller);

// True when the value, upper-cased, is "Y", "1", "YES" or "TRUE"; an absent
// value is false.
[[nodiscard]] bool config_flag(std::optional<std::string_view> value);

}  // namespace pellwick::policy
