#include <algorithm>
#include <cstddef>

#include "support/unicode.hpp"
#include "support/unicode_tables.hpp"
#include "support/utf8.hpp"

namespace pellwick::unicode {
namespace {

// Appends the mapping of one non-ASCII character, or the character itself.
void append_mapped(std::string& out, const tables::CaseTable& table, char32_t c) {
    const auto it =
        std::lower_bound(table.mappings.begin(), table.mappings.end(), c,
                         [](const tables::CaseMapping& m, char32_t x) { return m.from < x; });
    // lower_bound stops at the first entry not below `c`, which may belong to a later character,
    // so the key is compared again.
    if (it == table.mappings.end() || it->from != c) {
        utf8::append(out, c);
    } else if ((it->to & tables::EXPANSION) == 0) {
        utf8::append(out, it->to);
    } else {
        // With offset 5 and length 2, `to` is 0x80000016, and these calls get 5 and 2 back from
        // it.
        const auto pieces = table.expansions.subspan(tables::expansion_offset(it->to),
                                                     tables::expansion_length(it->to));
        for (const char32_t piece : pieces)
            utf8::append(out, piece);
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
        const utf8::Decoded next = utf8::next_character(text.substr(at));
        if (next.length == 1) {
            // A byte of its own past ASCII is a stray one, not expected from
            // callers: it passes through untouched.
            out.push_back(ch);
        } else {
            append_mapped(out, table, next.character);
        }
        at += next.length;
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) {
    // The shift is -32: 'a' (97) becomes 'A' (65).
    return map_case(text, tables::upper_case(), 'a', 'z', 'A' - 'a');
}

std::string to_lower(std::string_view text) {
    return map_case(text, tables::lower_case(), 'A', 'Z', 'a' - 'A');
}

}  // namespace pellwick::unicode
