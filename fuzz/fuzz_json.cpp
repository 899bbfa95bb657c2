// JSON reading: never crashes; the program's check of a whole value finds
// the fault the reference reader finds, at the same byte, and the program
// decodes a string as the reference does; a fault points inside the text; a
// value read back from its own compact form is the same value.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "models/json_reader.hpp"
#include "support/json_scanner.hpp"
#include "support/json_writer.hpp"

namespace {

using pellwick::models::JsonValue;

// Compact JSON for a value; false when it holds a number JSON cannot write.
bool write(const JsonValue& value, std::string& out) {
    if (value.is_null()) {
        out += "null";
    } else if (const bool* b = value.as_bool()) {
        out += *b ? "true" : "false";
    } else if (const double* number = value.as_number()) {
        // For infinity or NaN, to_chars would write text such as "inf", which no JSON reader has
        // to accept, so the value is given up before it reaches the output.
        if (!std::isfinite(*number)) return false;
        char buffer[64];
        // With no precision given, to_chars writes the shortest text that reads back as the same
        // double, so 0.1 stays "0.1". That takes at most 24 characters, so the buffer cannot run
        // out and the error code needs no look.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
        out.append(buffer, result.ptr);
    } else if (const std::string* text = value.as_string()) {
        pellwick::json::append_json_string(out, *text);
    } else if (const JsonValue::Array* array = value.as_array()) {
        out += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i > 0) out += ',';
            // A false from any depth ends the whole walk and leaves the output half written, so
            // callers must drop the text.
            if (!write((*array)[i], out)) return false;
        }
        out += ']';
    } else if (const JsonValue::Object* object = value.as_object()) {
        out += '{';
        for (std::size_t i = 0; i < object->size(); ++i) {
            if (i > 0) out += ',';
            pellwick::json::append_json_string(out, (*object)[i].name);
            out += ':';
            if (!write((*object)[i].value, out)) return false;
        }
        out += '}';
    }
    return true;
}

// Splits at line feeds and keeps empty pieces: "[1,\n" gives "[1," and "", and empty text gives
// one empty line. There is thus a line for a fault to point at even in empty input.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos) return lines;
        text.remove_prefix(feed + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = pellwick::models::parse_json(text);
    pellwick::json::Scanner scanner(text);
    const bool checked = scanner.check_value() && scanner.finish();
    FUZZ_CHECK(checked == parsed.has_value());
    if (!parsed) {
        const auto& fault = parsed.error();
        const auto lines = lines_of(text);
        FUZZ_CHECK(!fault.description.empty());
        FUZZ_CHECK(fault.line >= 1 && fault.line <= lines.size());
        FUZZ_CHECK(fault.column <= lines[fault.line - 1].size());
        FUZZ_CHECK(pellwick::json::to_text(scanner.fault()) == pellwick::models::to_text(fault));
        return 0;
    }
    // A string alone: the program decodes it as the model does, escapes and
    // all (the program's decoders keep names and texts this way).
    if (const std::string* expected = parsed->as_string()) {
        pellwick::json::Scanner string_scanner(text);
        std::string decoded;
        FUZZ_CHECK(string_scanner.next_is('"'));
        FUZZ_CHECK(string_scanner.string(&decoded, pellwick::json::Checks::Full));
        FUZZ_CHECK(string_scanner.finish());
        FUZZ_CHECK(decoded == *expected);
    }
    std::string compact;
    if (!write(*parsed, compact)) return 0;
    const auto again = pellwick::models::parse_json(compact);
    FUZZ_CHECK(again.has_value());
    std::string second;
    FUZZ_CHECK(write(*again, second));
    FUZZ_CHECK(second == compact);
    return 0;
}
