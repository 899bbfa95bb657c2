#include "models/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// The reader works on the whole text at once: one position, moved forward
// byte by byte, and the first fault found ends the reading. Containers are
// read by recursion, which the nesting limit bounds; a value read for its
// syntax only, which has no limit, is walked with a stack of its own.
namespace pellwick::models {
namespace {

// A container at this level or deeper is refused: 127 levels are read.
constexpr std::size_t REFUSED_LEVEL = 128;

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_LIST_END = "expected `,` or `]`";
constexpr std::string_view EXPECTED_OBJECT_END = "expected `,` or `}`";
constexpr std::string_view KEY_NOT_STRING = "key must be a string";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view OUT_OF_RANGE = "number out of range";
constexpr std::string_view LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view RECURSION_LIMIT = "recursion limit exceeded";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hex digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_leading_surrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trailing_surrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// `code` is a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code) {
    const auto byte = [&out](std::uint32_t bits) { out += static_cast<char>(bits); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// Sorts the members by name, keeping the order of those of one name, and
// unless told to keep them all, keeps of each name the member given last.
void put_in_name_order(JsonValue::Object& members, bool keep_repeated) {
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.name < b.name; });
    if (keep_repeated) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
    }
    members.resize(kept);
}

// What comes next inside an array or object.
enum class Step : std::uint8_t { Value, Close, Fault };

class Reader {
  public:
    Reader(std::string_view text, KeepMember keep) : text_(text), keep_(keep) {}

    // A value at `level`, with every check but in the members `keep_`
    // turns down.
    bool value(JsonValue& out, std::size_t level);
    // Only white space may be left.
    bool finish();
    JsonFault fault() const;

  private:
    bool at_end() const { return pos_ == text_.size(); }
    void skip_white_space();

    // The byte at `at` is at fault; false.
    bool fail_at(std::size_t at, std::string_view description);
    // The text ends too early; false.
    bool fail_at_end(std::string_view description);
    // The same, for the pieces that say what comes next.
    Step step_fault_at(std::size_t at, std::string_view description) {
        fail_at(at, description);
        return Step::Fault;
    }
    Step step_fault_at_end(std::string_view description) {
        fail_at_end(description);
        return Step::Fault;
    }

    // After '[' or '{'.
    bool array(JsonValue& out, std::size_t level);
    bool object(JsonValue& out, std::size_t level);
    Step array_open();
    Step array_more();
    // Value means a member name follows (at its quote).
    Step object_open();
    Step object_more();
    bool colon();

    // Any value, for its syntax only, kept nowhere.
    bool skip_value();
    // A value other than an array or object; kept in `out` when not null,
    // else checked for its syntax only.
    bool scalar(JsonValue* out);
    bool literal(std::string_view word);
    // At the opening quote; as for scalar().
    bool string(std::string* out);
    // After a backslash.
    bool escape(std::string* out);
    // After "\u".
    bool unicode_escape(std::string* out);
    bool code_unit(std::uint32_t& unit);
    // At the minus sign or first digit; as for scalar().
    bool number(double* out);
    // After the mantissa: an exponent, if any, added to `power`.
    bool exponent(bool nonzero, std::int64_t& power);
    // The value 0.`digits` * 10^`power`, with its sign, into `out`.
    bool to_double(bool negative, const std::string& digits, std::int64_t power, double* out);

    std::string_view text_;
    KeepMember keep_;
    std::size_t pos_ = 0;
    std::string_view problem_;
    // The fault is in the byte just before this offset.
    std::size_t fault_end_ = 0;
};

void Reader::skip_white_space() {
    while (!at_end()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

bool Reader::fail_at(std::size_t at, std::string_view description) {
    problem_ = description;
    fault_end_ = at + 1;
    return false;
}

bool Reader::fail_at_end(std::string_view description) {
    problem_ = description;
    fault_end_ = text_.size();
    return false;
}

JsonFault Reader::fault() const {
    const std::string_view before = text_.substr(0, fault_end_);
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return {.description = std::string(problem_),
            .line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n')),
            .column = fault_end_ - line_start};
}

bool Reader::finish() {
    skip_white_space();
    return at_end() || fail_at(pos_, TRAILING_CHARACTERS);
}

bool Reader::value(JsonValue& out, std::size_t level) {
    skip_white_space();
    if (at_end()) return fail_at_end(EOF_VALUE);
    const char c = text_[pos_];
    if (c != '[' && c != '{') return scalar(&out);
    if (level >= REFUSED_LEVEL) return fail_at(pos_, RECURSION_LIMIT);
    ++pos_;
    return c == '[' ? array(out, level) : object(out, level);
}

bool Reader::array(JsonValue& out, std::size_t level) {
    JsonValue::Array elements;
    Step step = array_open();
    while (step == Step::Value) {
        if (!value(elements.emplace_back(), level + 1)) return false;
        step = array_more();
    }
    if (step == Step::Fault) return false;
    out.data = std::move(elements);
    return true;
}

bool Reader::object(JsonValue& out, std::size_t level) {
    JsonValue::Object members;
    Step step = object_open();
    while (step == Step::Value) {
        std::string name;
        if (!string(&name) || !colon()) return false;
        if (keep_ == nullptr || keep_(level, name)) {
            JsonMember& member = members.emplace_back();
            member.name = std::move(name);
            if (!value(member.value, level + 1)) return false;
        } else if (!skip_value()) {
            return false;
        }
        step = object_more();
    }
    if (step == Step::Fault) return false;
    put_in_name_order(members, keep_ != nullptr);
    out.data = std::move(members);
    return true;
}

Step Reader::array_open() {
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_LIST);
    if (text_[pos_] != ']') return Step::Value;
    ++pos_;
    return Step::Close;
}

Step Reader::array_more() {
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_LIST);
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        return Step::Close;
    }
    if (c != ',') return step_fault_at(pos_, EXPECTED_LIST_END);
    ++pos_;
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_VALUE);
    if (text_[pos_] == ']') return step_fault_at(pos_, TRAILING_COMMA);
    return Step::Value;
}

Step Reader::object_open() {
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_OBJECT);
    const char c = text_[pos_];
    if (c == '"') return Step::Value;
    if (c != '}') return step_fault_at(pos_, KEY_NOT_STRING);
    ++pos_;
    return Step::Close;
}

Step Reader::object_more() {
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_OBJECT);
    const char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        return Step::Close;
    }
    if (c != ',') return step_fault_at(pos_, EXPECTED_OBJECT_END);
    ++pos_;
    skip_white_space();
    if (at_end()) return step_fault_at_end(EOF_VALUE);
    if (text_[pos_] == '}') return step_fault_at(pos_, TRAILING_COMMA);
    if (text_[pos_] != '"') return step_fault_at(pos_, KEY_NOT_STRING);
    return Step::Value;
}

bool Reader::colon() {
    skip_white_space();
    if (at_end()) return fail_at_end(EOF_OBJECT);
    if (text_[pos_] != ':') return fail_at(pos_, EXPECTED_COLON);
    ++pos_;
    return true;
}

bool Reader::skip_value() {
    std::vector<bool> in_object;  // the containers open, innermost last
    while (true) {
        skip_white_space();
        Step step = Step::Close;
        if (!at_end() && (text_[pos_] == '[' || text_[pos_] == '{')) {
            in_object.push_back(text_[pos_++] == '{');
            step = in_object.back() ? object_open() : array_open();
        } else if (!scalar(nullptr)) {
            return false;
        } else if (in_object.empty()) {
            return true;
        } else {
            step = in_object.back() ? object_more() : array_more();
        }
        while (step == Step::Close) {
            in_object.pop_back();
            if (in_object.empty()) return true;
            step = in_object.back() ? object_more() : array_more();
        }
        if (step == Step::Fault) return false;
        if (in_object.back() && !(string(nullptr) && colon())) return false;
    }
}

bool Reader::scalar(JsonValue* out) {
    skip_white_space();
    if (at_end()) return fail_at_end(EOF_VALUE);
    const char c = text_[pos_];
    if (c == '"') {
        std::string text;
        if (!string(out != nullptr ? &text : nullptr)) return false;
        if (out != nullptr) out->data = std::move(text);
        return true;
    }
    if (c == '-' || is_digit(c)) {
        double parsed = 0;
        if (!number(out != nullptr ? &parsed : nullptr)) return false;
        if (out != nullptr) out->data = parsed;
        return true;
    }
    const std::string_view words[] = {"true", "false", "null"};
    for (const std::string_view word : words) {
        if (c != word.front()) continue;
        if (!literal(word)) return false;
        if (out == nullptr) return true;
        if (word == "null")
            out->data = JsonNull{};
        else
            out->data = word == "true";
        return true;
    }
    return fail_at(pos_, EXPECTED_VALUE);
}

bool Reader::literal(std::string_view word) {
    for (const char expected : word) {
        if (at_end()) return fail_at_end(EOF_VALUE);
        if (text_[pos_] != expected) return fail_at(pos_, EXPECTED_IDENT);
        ++pos_;
    }
    return true;
}

bool Reader::string(std::string* out) {
    ++pos_;
    while (true) {
        if (at_end()) return fail_at_end(EOF_STRING);
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return fail_at(pos_, CONTROL_CHARACTER);
        if (c == '\\') {
            ++pos_;
            if (!escape(out)) return false;
            continue;
        }
        if (out != nullptr) *out += c;
        ++pos_;
    }
}

bool Reader::escape(std::string* out) {
    if (at_end()) return fail_at_end(EOF_STRING);
    char decoded = 0;
    switch (text_[pos_]) {
        case '"':
        case '\\':
        case '/':
            decoded = text_[pos_];
            break;
        case 'b':
            decoded = '\b';
            break;
        case 'f':
            decoded = '\f';
            break;
        case 'n':
            decoded = '\n';
            break;
        case 'r':
            decoded = '\r';
            break;
        case 't':
            decoded = '\t';
            break;
        case 'u':
            ++pos_;
            return unicode_escape(out);
        default:
            return fail_at(pos_, INVALID_ESCAPE);
    }
    ++pos_;
    if (out != nullptr) *out += decoded;
    return true;
}

// Four hex digits. Fewer than four bytes left is the string ending too early,
// whatever the bytes are.
bool Reader::code_unit(std::uint32_t& unit) {
    if (text_.size() - pos_ < 4) return fail_at_end(EOF_STRING);
    unit = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
        const int digit = hex_value(text_[pos_]);
        if (digit < 0) return fail_at(pos_, INVALID_ESCAPE);
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Surrogate halves are paired only in a string that is kept: one read for
// its syntax is a run of escapes of four hex digits each.
bool Reader::unicode_escape(std::string* out) {
    std::uint32_t unit = 0;
    if (!code_unit(unit)) return false;
    if (out == nullptr) return true;
    if (is_trailing_surrogate(unit)) return fail_at(pos_ - 1, LONE_SURROGATE);
    if (!is_leading_surrogate(unit)) {
        append_utf8(*out, unit);
        return true;
    }
    for (const char expected : {'\\', 'u'}) {
        if (at_end()) return fail_at_end(EOF_STRING);
        if (text_[pos_] != expected) return fail_at(pos_, END_OF_HEX_ESCAPE);
        ++pos_;
    }
    std::uint32_t trailing = 0;
    if (!code_unit(trailing)) return false;
    if (!is_trailing_surrogate(trailing)) return fail_at(pos_ - 1, LONE_SURROGATE);
    append_utf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
    return true;
}

bool Reader::number(double* out) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    const auto digit_next = [this] {
        if (at_end()) return fail_at_end(EOF_VALUE);
        return is_digit(text_[pos_]) || fail_at(pos_, INVALID_NUMBER);
    };
    const auto skip_digits = [this] {
        while (!at_end() && is_digit(text_[pos_]))
            ++pos_;
    };

    if (!digit_next()) return false;
    if (text_[pos_++] != '0')
        skip_digits();
    else if (!at_end() && is_digit(text_[pos_]))
        return fail_at(pos_, INVALID_NUMBER);
    const std::size_t integer_end = pos_;
    if (!at_end() && text_[pos_] == '.') {
        ++pos_;
        if (!digit_next()) return false;
        skip_digits();
    }

    // The significant digits D and the power P of ten that make the value
    // 0.D * 10^P: leading and trailing zeros dropped.
    std::string digits;
    auto power = static_cast<std::int64_t>(integer_end - start) - (negative ? 1 : 0);
    if (out != nullptr) {
        for (const char c : text_.substr(start, pos_ - start)) {
            if (!is_digit(c)) continue;
            if (digits.empty() && c == '0')
                --power;
            else
                digits += c;
        }
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
    }

    if (!exponent(!digits.empty(), power)) return false;
    if (out == nullptr) return true;
    return to_double(negative, digits, power, out);
}

bool Reader::exponent(bool nonzero, std::int64_t& power) {
    if (at_end() || (text_[pos_] != 'e' && text_[pos_] != 'E')) return true;
    ++pos_;
    bool exponent_negative = false;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        exponent_negative = text_[pos_] == '-';
        ++pos_;
    }
    if (at_end()) return fail_at_end(EOF_VALUE);
    if (!is_digit(text_[pos_])) return fail_at(pos_, INVALID_NUMBER);
    constexpr std::int64_t LARGEST = std::numeric_limits<std::int32_t>::max();
    std::int64_t exponent = 0;
    for (; !at_end() && is_digit(text_[pos_]); ++pos_) {
        exponent = std::min(exponent * 10 + (text_[pos_] - '0'), LARGEST + 1);
        // A value other than zero is too large at the digit that takes
        // the exponent past 32 bits; with a negative exponent it is 0.
        if (exponent > LARGEST && !exponent_negative && nonzero) return fail_at(pos_, OUT_OF_RANGE);
    }
    power += exponent_negative ? -exponent : exponent;
    return true;
}

bool Reader::to_double(bool negative, const std::string& digits, std::int64_t power, double* out) {
    const double zero = negative ? -0.0 : 0.0;
    if (digits.empty() || power < -400) {
        *out = zero;
        return true;
    }
    if (power > 400) return fail_at(pos_ - 1, OUT_OF_RANGE);
    const std::string scaled = "0." + digits + "e" + std::to_string(power);
    double magnitude = 0;
    const auto result = std::from_chars(scaled.data(), scaled.data() + scaled.size(), magnitude);
    // Out of range either way: too small below 1, too large above.
    if (result.ec == std::errc::result_out_of_range && power <= 0) {
        *out = zero;
        return true;
    }
    if (result.ec != std::errc{} || std::isinf(magnitude)) return fail_at(pos_ - 1, OUT_OF_RANGE);
    *out = negative ? -magnitude : magnitude;
    return true;
}

std::expected<JsonValue, JsonFault> read(std::string_view text, KeepMember keep) {
    Reader reader(text, keep);
    JsonValue value;
    if (!reader.value(value, 1) || !reader.finish()) return std::unexpected(reader.fault());
    return value;
}

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    const Object* members = as_object();
    if (members == nullptr) return nullptr;
    const auto after = std::upper_bound(
        members->begin(), members->end(), name,
        [](std::string_view key, const JsonMember& member) { return key < member.name; });
    if (after == members->begin() || std::prev(after)->name != name) return nullptr;
    return &std::prev(after)->value;
}

std::string to_text(const JsonFault& fault) {
    return fault.description + " at line " + std::to_string(fault.line) + " column " +
           std::to_string(fault.column);
}

std::expected<JsonValue, JsonFault> parse_json(std::string_view text) {
    return read(text, nullptr);
}

std::expected<JsonValue, JsonFault> parse_json_kept(std::string_view text, KeepMember keep) {
    return read(text, keep);
}

}  // namespace pellwick::models
