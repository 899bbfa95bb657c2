#include <algorithm>
#include <cstddef>

#include "support/unicode.hpp"
#include "support/unicode_tables.hpp"
#include "support/utf8.hpp"

namespace pellwick::unicode {
namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes a well-formed sequence of `length` bytes.
char32_t decode(std::string_view bytes, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
    };
    switch (length) {
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
    }
}

// Appends the mapping of one non-ASCII character, or the character itself.
void append_mapped(std::string& out, const tables::CaseTable& table, char32_t c) {
    const auto it =
        std::lower_bound(table.mappings.begin(), table.mappings.end(), c,
                         [](const tables::CaseMapping& m, char32_t x) { return m.from < x; });
    if (it == table.mappings.end() || it->from != c) {
        append_utf8(out, c);
    } else if ((it->to & tables::EXPANSION) == 0) {
        append_utf8(out, it->to);
    } else {
        const auto pieces = table.expansions.subspan(tables::expansion_offset(it->to),
                                                     tables::expansion_length(it->to));
        for (const char32_t piece : pieces)
            append_utf8(out, piece);
    }
}

std::string map_case(std::string_view text, const tables::CaseTable& table, char ascii_first,
                     char ascii_last, int ascii_shift) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char ch = text[at];
        if (static_cast<unsigned char>(ch) < 0x80) {
            // ASCII maps within ASCII, so it needs no table.
            out.push_back(
                ch >= ascii_first && ch <= ascii_last ? static_cast<char>(ch + ascii_shift) : ch);
            ++at;
            continue;
        }
        const std::size_t length = utf8::sequence_length(text.substr(at));
        if (length == 0) {
            // Not expected from callers; pass the stray byte through untouched.
            out.push_back(ch);
            ++at;
            continue;
        }
        append_mapped(out, table, decode(text.substr(at), length));
        at += length;
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) {
    return map_case(text, tables::upper_case(), 'a', 'z', 'A' - 'a');
}

std::string to_lower(std::string_view text) {
    return map_case(text, tables::lower_case(), 'A', 'Z', 'a' - 'A');
}

}  // namespace pellwick::unicode
