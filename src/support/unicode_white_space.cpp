#include <algorithm>
#include <cstddef>

#include "support/unicode.hpp"
#include "support/unicode_tables.hpp"
#include "support/utf8.hpp"

namespace pellwick::unicode {
namespace {

// Start of the character that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && utf8::is_continuation(s[at]))
        --at;
    return at;
}

}  // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    const auto ranges = tables::white_space();
    // First range that ends at or after c; c is white space if it starts there too.
    const auto it =
        std::lower_bound(ranges.begin(), ranges.end(), c,
                         [](const tables::CodeRange& r, char32_t x) { return r.last < x; });
    return it != ranges.end() && it->first <= c;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Decoded next = utf8::next_character(text.substr(begin));
        if (!is_white_space(next.character)) break;
        begin += next.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        if (!is_white_space(utf8::next_character(text.substr(start)).character)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view trim_undecoded(std::string_view bytes) {
    // White space characters are well-formed, and a lead byte never belongs
    // to the invalid sequence before it: both ends fall where the decoding of
    // the whole starts a character, so decoding the part alone gives the same
    // text.
    const auto white_space_at = [bytes](std::size_t at, std::size_t length) {
        const std::string_view piece = bytes.substr(at, length);
        return utf8::sequence_length(piece) == length &&
               is_white_space(utf8::decode(piece, length));
    };
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const std::size_t length = utf8::sequence_length(bytes.substr(begin));
        if (length == 0 || !white_space_at(begin, length)) break;
        begin += length;
    }
    std::size_t end = bytes.size();
    while (end > begin) {
        // The well-formed character that ends at `end`, if one does.
        std::size_t length = 1;
        while (length < 4 && length < end - begin &&
               utf8::sequence_length(bytes.substr(end - length, length)) != length) {
            ++length;
        }
        if (!white_space_at(end - length, length)) break;
        end -= length;
    }
    return bytes.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    std::size_t piece_start = 0;
    bool in_piece = false;
    while (at < text.size()) {
        const utf8::Decoded next = utf8::next_character(text.substr(at));
        const bool space = is_white_space(next.character);
        if (space && in_piece) {
            pieces.push_back(text.substr(piece_start, at - piece_start));
            in_piece = false;
        } else if (!space && !in_piece) {
            piece_start = at;
            in_piece = true;
        }
        at += next.length;
    }
    if (in_piece) pieces.push_back(text.substr(piece_start));
    return pieces;
}

}  // namespace pellwick::unicode
