#include "models/settings_model.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "support/fd_io.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::models {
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

}  // namespace

ConfigMap parse_config(std::string_view text) {
    ConfigMap table;
    if (!utf8::is_valid(text)) return table;
    for_each_setting(text, [&table](std::string_view key, std::string_view value) {
        table.insert_or_assign(unicode::to_upper(key), std::string(value));
    });
    return table;
}

ConfigMap read_config(std::string_view path) {
    const auto content = read_regular_file(path);
    if (!content) return {};
    return parse_config(*content);
}

policy::Settings parse_settings(std::string_view text, std::span<const std::string_view> keys) {
    policy::Settings settings;
    if (!utf8::is_valid(text)) return settings;
    // A key beyond the program's bound cannot become one asked for, and is
    // not upper-cased.
    const std::size_t limit = policy::key_limit(keys);
    for_each_setting(text, [&](std::string_view key, std::string_view value) {
        settings.empty = false;
        if (key.size() > limit) return;
        std::string upper = unicode::to_upper(key);
        if (std::ranges::find(keys, upper) != keys.end())
            settings.flags.insert_or_assign(std::move(upper), policy::config_flag(value));
    });
    return settings;
}

}  // namespace pellwick::models
