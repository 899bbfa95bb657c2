#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Reads one JSON value (RFC 8259) into a tree: the reference the tests and
// fuzz targets hold the program's streamed readers to. It shares no code with
// them, so that it does not agree with their mistakes.
namespace pellwick::models {

struct JsonMember;

struct JsonNull {
    bool operator==(const JsonNull&) const = default;
};

struct JsonValue {
    using Array = std::vector<JsonValue>;
    // Sorted by name, one member per name: a name given twice keeps its last
    // value (parse_json_kept keeps every one, in the order given).
    using Object = std::vector<JsonMember>;

    std::variant<JsonNull, bool, double, std::string, Array, Object> data;

    [[nodiscard]] bool is_null() const { return std::holds_alternative<JsonNull>(data); }
    [[nodiscard]] const bool* as_bool() const { return std::get_if<bool>(&data); }
    [[nodiscard]] const double* as_number() const { return std::get_if<double>(&data); }
    [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&data); }
    [[nodiscard]] const Array* as_array() const { return std::get_if<Array>(&data); }
    [[nodiscard]] const Object* as_object() const { return std::get_if<Object>(&data); }

    // The member's value when this is an object that has it (the last one
    // of that name).
    [[nodiscard]] const JsonValue* member(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Why and where a text is not one JSON value. `column` counts the bytes of
// line `line` up to and including the byte at which the fault was found; a
// text that ends too early is at fault at its end.
struct JsonFault {
    std::string description;
    std::size_t line = 1;
    std::size_t column = 0;
};

// "{description} at line {line} column {column}".
std::string to_text(const JsonFault& fault);

// Exactly one value, optionally surrounded by JSON white space. The text is
// taken as UTF-8: bytes outside ASCII are copied into strings unchanged.
// Nesting arrays and objects 128 deep is refused.
[[nodiscard]] std::expected<JsonValue, JsonFault> parse_json(std::string_view text);

// Whether a reader that keeps only part of a text keeps the value of member
// `name` of an object at `level` (the top-level value is level 1).
using KeepMember = bool (*)(std::size_t level, std::string_view name);

// parse_json for a reader that keeps only part of the text: the value of a
// member `keep` turns down is checked for its syntax only (nested to any
// depth, numbers of any size, surrogate halves unpaired) and left out of the
// tree, and a name given twice keeps both members, in the order given. The
// names themselves, and every value kept, have every check.
[[nodiscard]] std::expected<JsonValue, JsonFault> parse_json_kept(std::string_view text,
                                                                  KeepMember keep);

}  // namespace pellwick::models
