#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode properties the program needs, on UTF-8 text.
namespace pellwick::unicode {

// The White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// Removes White_Space characters from both ends of well-formed UTF-8 text.
std::string_view trim(std::string_view text);

// The part of `bytes`, UTF-8 or not, whose lossy decoding is
// trim(utf8::decode_lossy(bytes)), found on the bytes themselves: outside
// output stays bytes (CONTRIBUTING.md).
std::string_view trim_undecoded(std::string_view bytes);

// Splits at runs of White_Space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full case mapping (one character may become several, "ß" -> "SS").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace pellwick::unicode
