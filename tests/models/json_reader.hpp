#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_scanner.hpp"

// Reads one JSON value (RFC 8259) into a tree: the reference the tests and
// fuzz targets hold the program's streamed readers to.
namespace pellwick::models {

struct JsonMember;

struct JsonNull {
    bool operator==(const JsonNull&) const = default;
};

struct JsonValue {
    using Array = std::vector<JsonValue>;
    // Sorted by name, one member per name: a name given twice keeps its last value.
    using Object = std::vector<JsonMember>;

    std::variant<JsonNull, bool, double, std::string, Array, Object> data;

    [[nodiscard]] bool is_null() const { return std::holds_alternative<JsonNull>(data); }
    const bool* as_bool() const { return std::get_if<bool>(&data); }
    const double* as_number() const { return std::get_if<double>(&data); }
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const Array* as_array() const { return std::get_if<Array>(&data); }
    const Object* as_object() const { return std::get_if<Object>(&data); }

    // The member's value when this is an object that has it.
    const JsonValue* member(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Exactly one value, optionally surrounded by JSON white space. The text is
// taken as UTF-8: bytes outside ASCII are copied into strings unchanged.
// Nesting arrays and objects 128 deep is refused.
[[nodiscard]] std::expected<JsonValue, json::Fault> parse_json(std::string_view text);

}  // namespace pellwick::models
