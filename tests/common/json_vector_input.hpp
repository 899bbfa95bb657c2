#pragma once

// The raw input of one line of the JSON reading vectors: readable text under
// "input" where the input is valid UTF-8, base64 under "input_b64" only for
// the byte-level cases.

#include <optional>
#include <string>

#include "common/base64.hpp"
#include "models/json_reader.hpp"

namespace pellwick::testing {

// Nothing when the line has neither key, both, or a malformed value.
inline std::optional<std::string> vector_input(const models::JsonValue& line) {
    const models::JsonValue* text = line.member("input");
    const models::JsonValue* base64 = line.member("input_b64");
    if ((text == nullptr) == (base64 == nullptr)) return std::nullopt;
    if (text != nullptr) {
        const std::string* value = text->as_string();
        return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
    }
    const std::string* value = base64->as_string();
    return value != nullptr ? decode_base64(*value) : std::nullopt;
}

}  // namespace pellwick::testing
