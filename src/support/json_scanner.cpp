#include "support/json_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

namespace pellwick::json {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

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

bool is_scalar_value(std::uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string_view describe(Problem problem) {
    switch (problem) {
        case Problem::eof_value:
            return "EOF while parsing a value";
        case Problem::eof_list:
            return "EOF while parsing a list";
        case Problem::eof_object:
            return "EOF while parsing an object";
        case Problem::eof_string:
            return "EOF while parsing a string";
        case Problem::expected_value:
            return "expected value";
        case Problem::expected_ident:
            return "expected ident";
        case Problem::expected_colon:
            return "expected `:`";
        case Problem::expected_list_comma_or_end:
            return "expected `,` or `]`";
        case Problem::expected_object_comma_or_end:
            return "expected `,` or `}`";
        case Problem::key_must_be_string:
            return "key must be a string";
        case Problem::trailing_comma:
            return "trailing comma";
        case Problem::trailing_characters:
            return "trailing characters";
        case Problem::invalid_escape:
            return "invalid escape";
        case Problem::invalid_number:
            return "invalid number";
        case Problem::number_out_of_range:
            return "number out of range";
        case Problem::invalid_code_point:
            return "invalid unicode code point";
        case Problem::lone_leading_surrogate:
            return "lone leading surrogate in hex escape";
        case Problem::unexpected_end_of_hex_escape:
            return "unexpected end of hex escape";
        case Problem::control_character:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Problem::recursion_limit:
            return "recursion limit exceeded";
    }
    return "invalid JSON";
}

void Scanner::skip_white_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

bool Scanner::fail(Problem problem) {
    problem_ = problem;
    fault_end_ = pos_;
    return false;
}

bool Scanner::fail_at_next(Problem problem) {
    if (pos_ < text_.size()) ++pos_;
    return fail(problem);
}

Step Scanner::fault_here(Problem problem) {
    fail(problem);
    return Step::fault;
}

Step Scanner::fault_at_next(Problem problem) {
    fail_at_next(problem);
    return Step::fault;
}

Fault Scanner::fault() const {
    // Counted only once, when a fault is reported, so reading stays linear.
    const std::string_view read = text_.substr(0, fault_end_);
    const auto line_feeds = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_feed = read.rfind('\n');
    const std::size_t column =
        last_feed == std::string_view::npos ? read.size() : read.size() - last_feed - 1;
    return Fault{std::string(describe(problem_)), line_feeds + 1, column};
}

bool Scanner::hex_escape(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return fail(Problem::eof_string);
        const int digit = hex_value(text_[pos_++]);
        if (digit < 0) return fail(Problem::invalid_escape);
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool Scanner::string(std::string* out, Checks checks) {
    ++pos_;  // the opening quote
    for (;;) {
        const std::size_t run_start = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (out != nullptr) out->append(text_.substr(run_start, pos_ - run_start));
        if (at_end()) return fail(Problem::eof_string);

        const char c = text_[pos_++];
        if (c == '"') return true;
        if (c != '\\') return fail(Problem::control_character);

        if (at_end()) return fail(Problem::eof_string);
        const char escape = text_[pos_++];
        char simple = 0;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                simple = escape;
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u':
                break;
            default:
                return fail(Problem::invalid_escape);
        }
        if (escape != 'u') {
            if (out != nullptr) *out += simple;
            continue;
        }

        std::uint32_t unit = 0;
        if (!hex_escape(unit)) return false;
        if (checks == Checks::syntax_only) continue;
        if (is_trailing_surrogate(unit)) return fail(Problem::lone_leading_surrogate);
        std::uint32_t code_point = unit;
        if (is_leading_surrogate(unit)) {
            if (at_end()) return fail(Problem::eof_string);
            if (text_[pos_++] != '\\') return fail(Problem::unexpected_end_of_hex_escape);
            if (at_end()) return fail(Problem::eof_string);
            if (text_[pos_++] != 'u') return fail(Problem::unexpected_end_of_hex_escape);
            std::uint32_t second = 0;
            if (!hex_escape(second)) return false;
            if (!is_trailing_surrogate(second)) return fail(Problem::lone_leading_surrogate);
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
        }
        if (!is_scalar_value(code_point)) return fail(Problem::invalid_code_point);
        if (out != nullptr) append_utf8(*out, code_point);
    }
}

bool Scanner::number(double* out, Checks checks) {
    NumberText number;
    if (!scan_mantissa(number) || !scan_exponent(number, checks)) return false;
    if (checks == Checks::syntax_only) return true;
    double value = 0;
    if (!convert(number, value)) return false;
    if (out != nullptr) *out = value;
    return true;
}

bool Scanner::scan_mantissa(NumberText& number) {
    number.start = pos_;
    number.negative = text_[pos_] == '-';
    if (number.negative) ++pos_;
    if (at_end()) return fail(Problem::eof_value);

    const char first = text_[pos_++];
    if (first == '0') {
        if (!at_end() && is_digit(peek())) return fail_at_next(Problem::invalid_number);
    } else if (is_digit(first)) {
        number.nonzero = true;
        number.magnitude = 1;
        while (!at_end() && is_digit(peek())) {
            ++pos_;
            ++number.magnitude;
        }
    } else {
        return fail(Problem::invalid_number);
    }

    if (!at_end() && peek() == '.') {
        ++pos_;
        if (at_end()) return fail(Problem::eof_value);
        if (!is_digit(peek())) return fail_at_next(Problem::invalid_number);
        while (!at_end() && is_digit(peek())) {
            if (!number.nonzero) {
                if (peek() == '0') {
                    --number.magnitude;
                } else {
                    number.nonzero = true;
                }
            }
            ++pos_;
        }
    }
    number.mantissa_end = pos_;
    return true;
}

bool Scanner::scan_exponent(NumberText& number, Checks checks) {
    if (at_end() || (peek() != 'e' && peek() != 'E')) return true;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
        number.exponent_negative = text_[pos_++] == '-';
    }
    if (at_end()) return fail(Problem::eof_value);
    if (!is_digit(peek())) return fail_at_next(Problem::invalid_number);

    // The exponent is kept in 32 bits; beyond that the value is zero or
    // out of range, but the digits still belong to the number.
    constexpr std::int32_t exponent_max = std::numeric_limits<std::int32_t>::max();
    while (!at_end() && is_digit(peek())) {
        const int digit = text_[pos_++] - '0';
        if (number.exponent_overflow) continue;
        if (number.exponent > exponent_max / 10 ||
            (number.exponent == exponent_max / 10 && digit > exponent_max % 10)) {
            number.exponent_overflow = true;
            // Reported at the digit that overflowed, where the number stops
            // being representable.
            if (checks == Checks::full && number.nonzero && !number.exponent_negative) {
                return fail(Problem::number_out_of_range);
            }
        } else {
            number.exponent = number.exponent * 10 + digit;
        }
    }
    return true;
}

bool Scanner::convert(const NumberText& number, double& value) {
    value = number.negative ? -0.0 : 0.0;
    if (!number.nonzero || number.exponent_overflow) return true;
    // The mantissa as written, with the exponent rewritten in canonical form
    // (it may have carried any number of leading zeros).
    std::string canonical(text_.substr(number.start, number.mantissa_end - number.start));
    canonical += number.exponent_negative ? "e-" : "e";
    canonical += std::to_string(number.exponent);
    const auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc::result_out_of_range) {
        const std::int64_t scale =
            number.exponent_negative ? -std::int64_t{number.exponent} : number.exponent;
        if (number.magnitude + scale > 0) return fail(Problem::number_out_of_range);
        value = number.negative ? -0.0 : 0.0;  // too small: rounds to zero
    } else if (error != std::errc{} || end != canonical.data() + canonical.size()) {
        return fail(Problem::invalid_number);
    }
    return true;
}

bool Scanner::literal(std::string_view word) {
    for (const char expected : word) {
        if (at_end()) return fail(Problem::eof_value);
        if (text_[pos_++] != expected) return fail(Problem::expected_ident);
    }
    return true;
}

bool Scanner::skip_scalar() {
    switch (peek()) {
        case 'n':
            return literal("null");
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case '"':
            return string(nullptr, Checks::syntax_only);
        default:
            if (peek() == '-' || is_digit(peek())) return number(nullptr, Checks::syntax_only);
            return fail_at_next(Problem::expected_value);
    }
}

bool Scanner::skip_value() {
    // One entry per open container: true for an object.
    std::vector<bool> open;
    for (;;) {
        // A value starts here.
        skip_white_space();
        if (at_end()) return fail(Problem::eof_value);
        const char c = peek();
        if (c == '[' || c == '{') {
            ++pos_;
            const Step step = c == '[' ? array_first() : object_first();
            if (step == Step::fault) return false;
            if (step == Step::element) {
                open.push_back(c == '{');
                if (c == '{' && (!string(nullptr, Checks::syntax_only) || !colon())) return false;
                continue;
            }
        } else if (!skip_scalar()) {
            return false;
        }
        // The value is complete: close every container that ends after it.
        for (;;) {
            if (open.empty()) return true;
            const bool in_object = open.back();
            const Step step = in_object ? object_next() : array_next();
            if (step == Step::fault) return false;
            if (step == Step::element) {
                if (in_object && (!string(nullptr, Checks::syntax_only) || !colon())) return false;
                break;
            }
            open.pop_back();
        }
    }
}

Step Scanner::array_first() {
    skip_white_space();
    if (at_end()) return fault_here(Problem::eof_list);
    if (peek() == ']') {
        ++pos_;
        return Step::close;
    }
    return Step::element;
}

Step Scanner::array_next() {
    skip_white_space();
    if (at_end()) return fault_here(Problem::eof_list);
    const char c = text_[pos_++];
    if (c == ']') return Step::close;
    if (c != ',') return fault_here(Problem::expected_list_comma_or_end);
    skip_white_space();
    if (!at_end() && peek() == ']') return fault_at_next(Problem::trailing_comma);
    return Step::element;
}

Step Scanner::object_first() {
    skip_white_space();
    if (at_end()) return fault_here(Problem::eof_object);
    if (peek() == '}') {
        ++pos_;
        return Step::close;
    }
    if (peek() != '"') return fault_at_next(Problem::key_must_be_string);
    return Step::element;
}

Step Scanner::object_next() {
    skip_white_space();
    if (at_end()) return fault_here(Problem::eof_object);
    const char c = text_[pos_++];
    if (c == '}') return Step::close;
    if (c != ',') return fault_here(Problem::expected_object_comma_or_end);
    skip_white_space();
    if (at_end()) return fault_here(Problem::eof_value);
    if (peek() == '}') return fault_at_next(Problem::trailing_comma);
    if (peek() != '"') return fault_at_next(Problem::key_must_be_string);
    return Step::element;
}

bool Scanner::colon() {
    skip_white_space();
    if (at_end()) return fail(Problem::eof_object);
    if (text_[pos_++] != ':') return fail(Problem::expected_colon);
    return true;
}

bool Scanner::next_is(char byte) {
    skip_white_space();
    return !at_end() && peek() == byte;
}

bool Scanner::take(char byte) {
    if (!next_is(byte)) return false;
    ++pos_;
    return true;
}

bool Scanner::finish() {
    skip_white_space();
    if (!at_end()) return fail_at_next(Problem::trailing_characters);
    return true;
}

}  // namespace pellwick::json
