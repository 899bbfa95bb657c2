#pragma once

#include <string>
#include <string_view>

namespace pellwick::json {

// Appends `utf8` as a JSON string literal, quotes included, with the minimal
// escaping: quote, backslash and the C0 controls only. Everything else
// (solidus, DEL, non-ASCII) is copied byte for byte.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace pellwick::json
