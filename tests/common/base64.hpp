#pragma once

// Base64 decoding for the test vectors, which carry raw inputs that way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellwick::testing {

// The decoded bytes, or nothing when `text` holds a character outside the
// alphabet before its padding.
inline std::optional<std::string> decode_base64(std::string_view text) {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t value = ALPHABET.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace pellwick::testing
