#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small byte-level text helpers shared across the program.
namespace pellwick::text {

// Whether `text` holds a NUL byte, which no path, name or argument handed to
// the system can carry.
[[nodiscard]] inline bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Splits at line feeds. A line's own "\n" or "\r\n" is not part of it (a
// carriage return counts only right before the line feed), and a final piece
// without a line feed is a line too.
std::vector<std::string_view> split_lines(std::string_view text);

// Hands split_lines' lines to `take` one at a time, without a list of them:
// a text of megabytes of line feeds would make one of many times its size.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            take(text);
            return;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        take(line);
        text.remove_prefix(end + 1);
    }
}

inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` equals `b` once its ASCII letters are lowered; `b` is expected
// in lower case already.
[[nodiscard]] bool equals_lower_ascii(std::string_view a, std::string_view b);

}  // namespace pellwick::text
