/*
 * Collects a text's lines into a list, and compares text with a lower-case word.
 */
#include "support/text.hpp"

namespace pellwick::text {

// The views point into `text`, which must outlive them; empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&lines](std::string_view line) { lines.push_back(line); });
    return lines;
}

bool equals_lower_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != b[i]) return false;
    return true;
}

}  // namespace pellwick::text
