/*
 * Builds a JsonValue tree by recursive descent over json::Scanner, which takes the text apart and
 * records the fault. parse_json starts read_value, which picks a reader from the first byte of the
 * value; arrays and objects call back into it for their contents. Failure travels up as false, and
 * parse_json then fetches the fault from the scanner. Objects are sorted and freed of duplicates
 * before they are stored, and JsonValue::member depends on that order.
 */
#include "models/json_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "support/json_scanner.hpp"

namespace pellwick::models {
namespace {

using json::Checks;
using json::Next;
using json::Problem;
using json::Scanner;
using json::ValueStart;

// Sorts the members by name and keeps, of each name, the member given last.
void settle_duplicates(JsonValue::Object& members) {
    // Stability keeps equal names in text order, so the last of a run is the one given last: k=1,
    // j=true, k=2 becomes j, k=1, k=2 and ends as j, k=2.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.name < b.name; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const bool last_of_its_name =
            i + 1 == members.size() || members[i + 1].name != members[i].name;
        if (!last_of_its_name) continue;
        // Moving a member onto itself could lose its contents.
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
    }
    members.resize(kept);
}

// Declared early because the array and object readers call it and it calls them.
bool read_value(Scanner& scanner, JsonValue& out, int levels_left);

// After '['. Recursion is bounded by the nesting limit.
bool read_array(Scanner& scanner, JsonValue& out, int levels_left) {
    // The count is a by-value copy, so siblings share the same allowance and only depth uses it
    // up. Starting from 128, the 127th open bracket leaves 1 and the 128th reaches 0 and fails.
    if (--levels_left == 0) return scanner.fail(Problem::RecursionLimit);
    JsonValue::Array elements;
    Next next = scanner.array_first();
    while (next == Next::Element) {
        // The new element is filled in place. The reference stays valid because nested values go
        // into vectors of their own and this one does not grow meanwhile.
        if (!read_value(scanner, elements.emplace_back(), levels_left)) return false;
        next = scanner.array_next();
    }
    if (next == Next::Error) return false;
    out.data = std::move(elements);
    return true;
}

// After '{'.
bool read_object(Scanner& scanner, JsonValue& out, int levels_left) {
    if (--levels_left == 0) return scanner.fail(Problem::RecursionLimit);
    JsonValue::Object members;
    Next next = scanner.object_first();
    while (next == Next::Element) {
        JsonMember& member = members.emplace_back();
        // Evaluated left to right and stopped at the first failure, so the fault kept is the
        // earliest one.
        if (!scanner.string(&member.name, Checks::Full) || !scanner.colon() ||
            !read_value(scanner, member.value, levels_left))
            return false;
        next = scanner.object_next();
    }
    if (next == Next::Error) return false;
    // Has to happen before the members are stored: member() searches by halves and needs sorted,
    // unique names.
    settle_duplicates(members);
    out.data = std::move(members);
    return true;
}

// Sets `out` to what the literal stands for once it has been read.
bool read_literal(Scanner& scanner, JsonValue& out, std::string_view word, JsonValue literal) {
    if (!scanner.literal(word)) return false;
    out = std::move(literal);
    return true;
}

bool read_value(Scanner& scanner, JsonValue& out, int levels_left) {
    scanner.skip_white_space();
    // Tested first so that text ending here is reported as an end of input, not as an unexpected
    // byte.
    if (scanner.at_end()) return scanner.fail(Problem::EofValue);
    switch (scanner.value_start()) {
        case ValueStart::Null:
            return read_literal(scanner, out, "null", JsonValue{JsonNull{}});
        case ValueStart::True:
            return read_literal(scanner, out, "true", JsonValue{true});
        case ValueStart::False:
            return read_literal(scanner, out, "false", JsonValue{false});
        case ValueStart::String: {
            std::string text;
            if (!scanner.string(&text, Checks::Full)) return false;
            out.data = std::move(text);
            return true;
        }
        case ValueStart::Number: {
            double number = 0;
            if (!scanner.number(&number, Checks::Full)) return false;
            out.data = number;
            return true;
        }
        case ValueStart::Array:
            return scanner.take('[') && read_array(scanner, out, levels_left);
        case ValueStart::Object:
            return scanner.take('{') && read_object(scanner, out, levels_left);
        case ValueStart::Other:
            break;
    }
    // The offending byte has not been consumed, so the fault is placed on it: for two tabs and an
    // x, column 3.
    return scanner.fail_at_next(Problem::ExpectedValue);
}

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    const Object* members = as_object();
    if (members == nullptr) return nullptr;
    const auto found = std::lower_bound(
        members->begin(), members->end(), name,
        [](const JsonMember& member, std::string_view key) { return member.name < key; });
    // lower_bound stops at the first name not less than the key, which may be a different name.
    if (found == members->end() || found->name != name) return nullptr;
    return &found->value;
}

std::expected<JsonValue, json::Fault> parse_json(std::string_view text) {
    Scanner scanner(text);
    JsonValue value;
    // finish() refuses anything but white space after the value.
    if (!read_value(scanner, value, json::NESTING_LIMIT) || !scanner.finish())
        return std::unexpected(scanner.fault());
    return value;
}

}  // namespace pellwick::models
