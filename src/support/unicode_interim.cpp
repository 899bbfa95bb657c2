// INTERIM: replaced by tables generated from the Unicode Character Database.
#include "support/unicode.hpp"

namespace pellwick::unicode {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The run U+2000 to U+200A; U+200B, the zero width space, lies just outside it.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Works on single bytes: those of a multi-byte sequence are never in 'a' to 'z', so non-ASCII
// characters pass unchanged and the size stays the same.
std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

}  // namespace pellwick::unicode
