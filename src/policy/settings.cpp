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
    // The size is only a hint: the file may change while it is read.
    auto content = fd_io::read_to_end(file->fd.get(), file->size);
    if (!content) return std::nullopt;
    return *std::move(content);
}

void read_line(std::string_view raw, ConfigMap& table) {
    const std::string_view line = unicode::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    std::string key = unicode::to_upper(unicode::trim(line.substr(0, equals)));
    std::string value(unicode::trim(line.substr(equals + 1)));
    table.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace

ConfigMap parse_config(std::string_view text) {
    ConfigMap table;
    if (!utf8::is_valid(text)) return table;

    for (const std::string_view line : text::split_lines(text))
        read_line(line, table);
    return table;
}

ConfigMap read_config(std::string_view path) {
    const auto content = read_regular_file(path);
    if (!content) return {};
    return parse_config(*content);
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
    if (!value) return false;
    const std::string upper = unicode::to_upper(*value);
    return upper == "Y" || upper == "1" || upper == "YES" || upper == "TRUE";
}

}  // namespace pellwick::policy
