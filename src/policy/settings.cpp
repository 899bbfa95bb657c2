#include "policy/settings.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "policy/settings_stream.hpp"
#include "support/fd_io.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::policy {
namespace {

// The whole content of a regular file, or nothing on any failure.
std::optional<std::string> read_regular_file(std::string_view path) {
    // A FIFO or a device can neither hang the run nor feed it endlessly.
    const auto file = fd_io::open_regular_file(path, O_RDONLY | O_NOCTTY);
    if (!file) return std::nullopt;
    auto content = fd_io::read_to_end(file->fd.get());
    if (!content) return std::nullopt;
    return *std::move(content);
}

// Hands each setting of valid UTF-8 `text` to `take(key, value)`, in order,
// the key trimmed but not yet upper-cased, the value trimmed.
template <typename Take>
void for_each_setting(std::string_view text, Take take) {
    text::for_each_line(text, [&take](std::string_view raw) {
        const std::string_view line = unicode::trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        take(unicode::trim(line.substr(0, equals)), unicode::trim(line.substr(equals + 1)));
    });
}

// The longest key, in bytes, of those asked for.
std::size_t longest(std::span<const std::string_view> keys) {
    std::size_t most = 0;
    for (const std::string_view key : keys)
        most = std::max(most, key.size());
    return most;
}

}  // namespace

ConfigMap parse_config(std::string_view text) {
    ConfigMap table;
    if (!utf8::is_valid(text)) return table;
    for_each_setting(text, [&table](std::string_view key, std::string_view value) {
        table.insert_or_assign(unicode::to_upper(key), std::string(value));
    });
    return table;
}

Settings parse_settings(std::string_view text, std::span<const std::string_view> keys) {
    Settings settings;
    if (!utf8::is_valid(text)) return settings;
    // Every character upper-cases to at least one character of at least one
    // byte, and takes at most four itself: a key longer than four times the
    // longest asked for cannot become one of them, and is not upper-cased.
    const std::size_t key_limit = 4 * longest(keys);
    for_each_setting(text, [&](std::string_view key, std::string_view value) {
        settings.empty = false;
        if (key.size() > key_limit) return;
        std::string upper = unicode::to_upper(key);
        if (std::ranges::find(keys, upper) != keys.end())
            settings.flags.insert_or_assign(std::move(upper), config_flag(value));
    });
    return settings;
}

bool Settings::flag(std::string_view key) const {
    const auto found = flags.find(key);
    return found != flags.end() && found->second;
}

ConfigMap read_config(std::string_view path) {
    const auto content = read_regular_file(path);
    if (!content) return {};
    return parse_config(*content);
}

Settings read_settings(std::string_view path, std::span<const std::string_view> keys) {
    // Read in chunks: a file of gigabytes costs no more than a small one.
    return read_settings_in_chunks(path, keys, SETTINGS_CHUNK);
}

std::optional<std::string> reseller_config_path(std::string_view dir, std::string_view reseller) {
    if (text::has_nul(reseller) || reseller.find('/') != std::string_view::npos)
        return std::nullopt;
    constexpr std::string_view SUFFIX = "_Pellwick.cfg";
    // The system takes no path of PATH_MAX bytes or more, terminating NUL
    // included; a name of megabytes is not copied into one.
    const std::size_t length = dir.size() + 1 + reseller.size() + SUFFIX.size();
    if (length >= PATH_MAX) return std::nullopt;
    std::string path;
    path.reserve(length);
    path.append(dir).append("/").append(reseller).append(SUFFIX);
    return path;
}

bool config_flag(std::optional<std::string_view> value) {
    // The true words are at most four characters upper-cased, and every
    // character upper-cases to at least one: a longer value, at most four
    // bytes a character, is none of them and is not upper-cased whole.
    if (!value || value->size() > 16) return false;
    const std::string upper = unicode::to_upper(*value);
    return upper == "Y" || upper == "1" || upper == "YES" || upper == "TRUE";
}

}  // namespace pellwick::policy
