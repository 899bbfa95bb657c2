/*
 * Reads JSON straight from a text through one cursor, `pos_`, which only moves forward. A caller
 * chains the pieces: array_first() or object_first() after an opening bracket, then the matching
 * array_next() or object_next() after each value, with string() and colon() for member names.
 * walk_value() chains the same pieces itself for skip_value() and check_value(), keeping a stack
 * of open containers instead of recursing. A fault is kept only as a problem and an end position,
 * from which fault() later works out line and column. A later fault overwrites it, so reading must
 * stop at the first.
 */
#include "support/json_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "support/utf8.hpp"

namespace pellwick::json {
namespace {

[[nodiscard]] bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for any byte that is not a hex digit, which hex_escape() turns into an invalid escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[nodiscard]] bool is_leading_surrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
[[nodiscard]] bool is_trailing_surrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

[[nodiscard]] bool is_scalar_value(std::uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The byte a one-letter escape stands for; absent for any letter that is not
// one ("u" included, which takes four hex digits).
[[nodiscard]] std::optional<char> simple_escape(char letter) {
    switch (letter) {
        case '"':
        case '\\':
        case '/':
            return letter;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return std::nullopt;
    }
}

// The problems that are recorded with the cursor past the last byte, so that no single byte is at
// fault. column() counts the whole rest of the line for them.
[[nodiscard]] bool at_end_of_text(Problem problem) {
    return problem == Problem::EofValue || problem == Problem::EofList ||
           problem == Problem::EofObject || problem == Problem::EofString;
}

}  // namespace

std::string to_text(const Fault& fault) {
    return fault.description + " at line " + std::to_string(fault.line) + " column " +
           std::to_string(fault.column);
}

std::string_view describe(Problem problem) {
    switch (problem) {
        case Problem::EofValue:
            return "EOF while parsing a value";
        case Problem::EofList:
            return "EOF while parsing a list";
        case Problem::EofObject:
            return "EOF while parsing an object";
        case Problem::EofString:
            return "EOF while parsing a string";
        case Problem::ExpectedValue:
            return "expected value";
        case Problem::ExpectedIdent:
            return "expected ident";
        case Problem::ExpectedColon:
            return "expected `:`";
        case Problem::ExpectedListCommaOrEnd:
            return "expected `,` or `]`";
        case Problem::ExpectedObjectCommaOrEnd:
            return "expected `,` or `}`";
        case Problem::KeyMustBeString:
            return "key must be a string";
        case Problem::TrailingComma:
            return "trailing comma";
        case Problem::TrailingCharacters:
            return "trailing characters";
        case Problem::InvalidEscape:
            return "invalid escape";
        case Problem::InvalidNumber:
            return "invalid number";
        case Problem::NumberOutOfRange:
            return "number out of range";
        case Problem::InvalidCodePoint:
            return "invalid unicode code point";
        case Problem::LoneLeadingSurrogate:
            return "lone leading surrogate in hex escape";
        case Problem::UnexpectedEndOfHexEscape:
            return "unexpected end of hex escape";
        case Problem::ControlCharacter:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Problem::RecursionLimit:
            return "recursion limit exceeded";
    }
    // Reached only when `problem` holds a value outside the enumerators, since the switch returns
    // for each of those.
    return "invalid JSON";
}

// Only the four bytes JSON allows count as white space; a form feed or a no-break space stays in
// place and is refused by whichever piece reads next.
void Scanner::skip_white_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

Failed Scanner::fail(Problem problem) {
    problem_ = problem;
    // The position is copied because it marks one past the byte at fault, which is what fault()
    // and column() count up to.
    fault_end_ = pos_;
    return {};
}

Failed Scanner::fail_at_next(Problem problem) {
    // Pieces that look with peek() have not consumed the bad byte yet; without this step the
    // column would be one too small.
    if (pos_ < text_.size()) ++pos_;
    return fail(problem);
}

ValueStart Scanner::value_start() const {
    switch (peek()) {
        case 'n':
            return ValueStart::Null;
        case 't':
            return ValueStart::True;
        case 'f':
            return ValueStart::False;
        case '"':
            return ValueStart::String;
        case '[':
            return ValueStart::Array;
        case '{':
            return ValueStart::Object;
        default:
            return peek() == '-' || is_digit(peek()) ? ValueStart::Number : ValueStart::Other;
    }
}

std::size_t Scanner::column(std::size_t line_start) const {
    // Zero when the byte at fault is itself a line feed, as with a raw line feed inside a string:
    // the line then starts just past it, and the fault is reported at column 0 of the following
    // line. The `read > 0` test below keeps `read - 1` from wrapping in that case.
    const std::size_t read = fault_end_ - line_start;
    if (columns_ == Columns::Bytes) return read;
    const std::string_view line = text_.substr(line_start);
    // Every fault but the end of the text is found at a byte taken alone,
    // which starts a character. In the decoded text that byte is the first
    // of the character (of U+FFFD for an invalid sequence), and only it is
    // read.
    if (!at_end_of_text(problem_) && read > 0) return utf8::decoded_offset(line, read - 1) + 1;
    return utf8::decoded_offset(line, read);
}

Fault Scanner::fault() const {
    // Counted only once, when a fault is reported, so reading stays linear.
    const std::string_view read = text_.substr(0, fault_end_);
    const auto line_feeds = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_feed = read.rfind('\n');
    // Without a line feed before the fault the line starts at 0; `last_feed + 1` would give the
    // same only by wrapping around from npos.
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return Fault{.description = std::string(describe(problem_)),
                 .line = line_feeds + 1,
                 .column = column(line_start)};
}

bool Scanner::hex_escape(std::uint32_t& unit) {
    // Four digits must be there at all before any is looked at: with fewer
    // bytes left the string ends too early, whatever the bytes are. In the
    // decoded text an invalid byte counts three, so only a short raw rest
    // needs counting.
    const std::string_view rest = text_.substr(pos_);
    const std::size_t left = columns_ == Columns::Bytes || rest.size() >= 4
                                 ? rest.size()
                                 : utf8::decoded_offset(rest, rest.size());
    if (left < 4) {
        // Moves to the end so that the fault is placed at the end of the text, not at the "u".
        pos_ = text_.size();
        return fail(Problem::EofString);
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        // Still needed after the count above: two raw bytes, one of them invalid, count 1 + 3 = 4
        // when decoded and pass it, though the text holds only two to read.
        if (at_end()) return fail(Problem::EofString);
        const int digit = hex_value(text_[pos_++]);
        if (digit < 0) return fail(Problem::InvalidEscape);
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Copies whole runs of plain bytes at once and leaves the loop only for a quote, a backslash, a
// control byte or the end. `out` is appended to, not cleared, and after a failure it keeps what
// was decoded up to there.
bool Scanner::string(std::string* out, Checks checks) {
    // Skipped without a look: callers must have seen the quote, as object_first() and
    // object_next() do before they answer Element.
    ++pos_;  // the opening quote
    for (;;) {
        const std::size_t run_start = pos_;
        while (pos_ < text_.size()) {
            // As a plain char, which may be signed, a byte from 0x80 up could be negative and pass
            // for a control character below 0x20.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (out != nullptr) out->append(text_.substr(run_start, pos_ - run_start));
        if (at_end()) return fail(Problem::EofString);

        // Consumed before it is judged, so that fail() places a control character at its own byte.
        const char c = text_[pos_++];
        if (c == '"') return true;
        if (c != '\\') return fail(Problem::ControlCharacter);
        if (!escape(out, checks)) return false;
    }
}

bool Scanner::escape(std::string* out, Checks checks) {
    if (at_end()) return fail(Problem::EofString);
    const char letter = text_[pos_++];
    if (letter == 'u') return unicode_escape(out, checks);
    const std::optional<char> simple = simple_escape(letter);
    if (!simple) return fail(Problem::InvalidEscape);
    if (out != nullptr) *out += *simple;
    return true;
}

bool Scanner::unicode_escape(std::string* out, Checks checks) {
    std::uint32_t unit = 0;
    if (!hex_escape(unit)) return false;
    // Past this point only the meaning of the unit is checked. With syntax-only checks four hex
    // digits are enough, and `out` gets nothing for the escape.
    if (checks == Checks::SyntaxOnly) return true;
    if (is_trailing_surrogate(unit)) return fail(Problem::LoneLeadingSurrogate);
    std::uint32_t code_point = unit;
    if (is_leading_surrogate(unit)) {
        if (at_end()) return fail(Problem::EofString);
        if (text_[pos_++] != '\\') return fail(Problem::UnexpectedEndOfHexEscape);
        if (at_end()) return fail(Problem::EofString);
        if (text_[pos_++] != 'u') return fail(Problem::UnexpectedEndOfHexEscape);
        std::uint32_t second = 0;
        if (!hex_escape(second)) return false;
        if (!is_trailing_surrogate(second)) return fail(Problem::LoneLeadingSurrogate);
        // Each half carries ten bits, counted from 0x10000. For D83D and DE00: 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        code_point = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
    }
    if (!is_scalar_value(code_point)) return fail(Problem::InvalidCodePoint);
    if (out != nullptr) utf8::append(*out, code_point);
    return true;
}

// Conversion serves only to find numbers out of range, so syntax-only checks stop before it:
// "1e999" passes skip_value() but fails check_value().
bool Scanner::number(Checks checks) {
    NumberText number;
    if (!scan_mantissa(number) || !scan_exponent(number, checks)) return false;
    if (checks == Checks::SyntaxOnly) return true;
    double value = 0;
    return convert(number, value);
}

// Checks the sign, integer part and fraction, and notes where the first nonzero digit stands,
// which convert() needs to tell overflow from underflow. "123.4" gives magnitude 3, "0.5" gives 0
// and "0.05" gives -1. For a mantissa of zeros the magnitude means nothing and `nonzero` stays
// false.
bool Scanner::scan_mantissa(NumberText& number) {
    number.start = pos_;
    number.negative = text_[pos_] == '-';
    if (number.negative) ++pos_;
    if (at_end()) return fail(Problem::EofValue);

    const char first = text_[pos_++];
    if (first == '0') {
        // A leading zero stands alone: "01" fails at the "1", at column 2.
        if (!at_end() && is_digit(peek())) return fail_at_next(Problem::InvalidNumber);
    } else if (is_digit(first)) {
        number.nonzero = true;
        number.magnitude = 1;
        while (!at_end() && is_digit(peek())) {
            ++pos_;
            ++number.magnitude;
        }
    } else {
        return fail(Problem::InvalidNumber);
    }

    if (!at_end() && peek() == '.') {
        ++pos_;
        if (at_end()) return fail(Problem::EofValue);
        if (!is_digit(peek())) return fail_at_next(Problem::InvalidNumber);
        while (!at_end() && is_digit(peek())) {
            // Only zeros before the first nonzero digit lower the magnitude; later digits add
            // precision but do not move it.
            if (!number.nonzero) {
                if (peek() == '0')
                    --number.magnitude;
                else
                    number.nonzero = true;
            }
            ++pos_;
        }
    }
    // Stops short of the exponent, so that convert() can copy the mantissa and write an exponent
    // of its own after it.
    number.mantissa_end = pos_;
    return true;
}

bool Scanner::scan_exponent(NumberText& number, Checks checks) {
    if (at_end() || (peek() != 'e' && peek() != 'E')) return true;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-'))
        number.exponent_negative = text_[pos_++] == '-';
    if (at_end()) return fail(Problem::EofValue);
    if (!is_digit(peek())) return fail_at_next(Problem::InvalidNumber);

    // The exponent is kept in 32 bits; beyond that the value is zero or
    // out of range, but the digits still belong to the number.
    constexpr std::int32_t EXPONENT_MAX = std::numeric_limits<std::int32_t>::max();
    while (!at_end() && is_digit(peek())) {
        const int digit = text_[pos_++] - '0';
        if (number.exponent_overflow) continue;
        // Tests before multiplying, as signed overflow is undefined. The limit is 2147483647, so
        // at 214748364 a last digit of 7 still fits and an 8 does not.
        if (number.exponent > EXPONENT_MAX / 10 ||
            (number.exponent == EXPONENT_MAX / 10 && digit > EXPONENT_MAX % 10)) {
            number.exponent_overflow = true;
            // Reported at the digit that overflowed, where the number stops
            // being representable.
            if (checks == Checks::Full && number.nonzero && !number.exponent_negative)
                return fail(Problem::NumberOutOfRange);
        } else {
            number.exponent = number.exponent * 10 + digit;
        }
    }
    return true;
}

bool Scanner::convert(const NumberText& number, double& value) {
    value = number.negative ? -0.0 : 0.0;
    // An exponent that overflowed gets here only with a zero mantissa or a negative exponent, as
    // scan_exponent() has refused the rest under full checks. Either way the value is zero with
    // the sign as written.
    if (!number.nonzero || number.exponent_overflow) return true;
    // The mantissa as written, with the exponent rewritten in canonical form
    // (it may have carried any number of leading zeros).
    std::string canonical(text_.substr(number.start, number.mantissa_end - number.start));
    canonical += number.exponent_negative ? "e-" : "e";
    // A number without an exponent gets "e0", which leaves its value alone.
    canonical += std::to_string(number.exponent);
    const auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error and leaves `value`
        // untouched, so the magnitude decides. "1e400" gives 1 + 400 = 401 and is refused;
        // "1e-400" gives 1 - 400 = -399 and becomes zero. The sum is taken in 64 bits so that it
        // cannot overflow.
        const std::int64_t scale =
            number.exponent_negative ? -std::int64_t{number.exponent} : number.exponent;
        if (number.magnitude + scale > 0) return fail(Problem::NumberOutOfRange);
        value = number.negative ? -0.0 : 0.0;  // too small: rounds to zero
    } else if (error != std::errc{} || end != canonical.data() + canonical.size()) {
        return fail(Problem::InvalidNumber);
    }
    return true;
}

// Does not look past the word: "nullx" succeeds here, and the "x" is left for the next piece to
// refuse. "nul" at the end of the text fails as EofValue, "nulx" as ExpectedIdent at the "x".
bool Scanner::literal(std::string_view word) {
    for (const char expected : word) {
        if (at_end()) return fail(Problem::EofValue);
        if (text_[pos_++] != expected) return fail(Problem::ExpectedIdent);
    }
    return true;
}

bool Scanner::scalar(Checks checks) {
    switch (value_start()) {
        case ValueStart::Null:
            return literal("null");
        case ValueStart::True:
            return literal("true");
        case ValueStart::False:
            return literal("false");
        case ValueStart::String:
            return string(nullptr, checks);
        case ValueStart::Number:
            return number(checks);
        case ValueStart::Array:
        case ValueStart::Object:
        case ValueStart::Other:
            break;
    }
    // Containers end up here too, so a caller must handle '[' and '{' first, as walk_value() does.
    return fail_at_next(Problem::ExpectedValue);
}

bool Scanner::skip_value() {
    // `levels_left` at its maximum is never reached by the count of open containers, which
    // switches the nesting limit off.
    return walk_value(Checks::SyntaxOnly, std::numeric_limits<std::size_t>::max());
}

bool Scanner::check_value(std::size_t levels_left) {
    return walk_value(Checks::Full, levels_left);
}

// Alternates between reading the start of a value and closing what ends after it. For {"a":[1]}
// the stack grows to object, array; after the 1, array_next() closes the array, object_next()
// closes the object, and the empty stack ends the walk. Bytes after the value are left unread, for
// finish() or the caller's next piece.
bool Scanner::walk_value(Checks checks, std::size_t levels_left) {
    // One entry per open container: true for an object.
    std::vector<bool> open;
    for (;;) {
        // A value starts here.
        skip_white_space();
        if (at_end()) return fail(Problem::EofValue);
        const char c = peek();
        if (c == '[' || c == '{') {
            ++pos_;
            // The container would be the one that uses the last level up.
            if (open.size() + 1 >= levels_left) return fail(Problem::RecursionLimit);
            const Next next = c == '[' ? array_first() : object_first();
            if (next == Next::Error) return false;
            // An empty container answers Close and is never pushed: it is already a complete
            // value, and control falls through to the closing loop.
            if (next == Next::Element) {
                open.push_back(c == '{');
                if (c == '{' && (!string(nullptr, checks) || !colon())) return false;
                continue;
            }
        } else if (!scalar(checks)) {
            return false;
        }
        // The value is complete: close every container that ends after it.
        for (;;) {
            if (open.empty()) return true;
            const bool in_object = open.back();
            const Next next = in_object ? object_next() : array_next();
            if (next == Next::Error) return false;
            if (next == Next::Element) {
                // The next member's name and colon are read here, so that the outer loop finds the
                // cursor at a value for arrays and objects alike.
                if (in_object && (!string(nullptr, checks) || !colon())) return false;
                break;
            }
            // The closed container is itself a value that has just ended, so the loop goes on to
            // ask its parent what follows.
            open.pop_back();
        }
    }
}

Next Scanner::array_first() {
    skip_white_space();
    if (at_end()) return fail(Problem::EofList);
    if (peek() == ']') {
        ++pos_;
        return Next::Close;
    }
    return Next::Element;
}

Next Scanner::array_next() {
    skip_white_space();
    if (at_end()) return fail(Problem::EofList);
    const char c = text_[pos_++];
    if (c == ']') return Next::Close;
    if (c != ',') return fail(Problem::ExpectedListCommaOrEnd);
    skip_white_space();
    // A bracket right after the comma is the byte at fault. When the text ends there instead, the
    // answer is Element, and reading that element reports the end as EofValue.
    if (!at_end() && peek() == ']') return fail_at_next(Problem::TrailingComma);
    return Next::Element;
}

Next Scanner::object_first() {
    skip_white_space();
    if (at_end()) return fail(Problem::EofObject);
    if (peek() == '}') {
        ++pos_;
        return Next::Close;
    }
    // Only looked at, not consumed, because string() expects the cursor on the opening quote.
    if (peek() != '"') return fail_at_next(Problem::KeyMustBeString);
    return Next::Element;
}

Next Scanner::object_next() {
    skip_white_space();
    if (at_end()) return fail(Problem::EofObject);
    const char c = text_[pos_++];
    if (c == '}') return Next::Close;
    if (c != ',') return fail(Problem::ExpectedObjectCommaOrEnd);
    skip_white_space();
    // After a comma another member is due, so the end is reported as EofValue here and not as
    // EofObject, as it is before the comma.
    if (at_end()) return fail(Problem::EofValue);
    if (peek() == '}') return fail_at_next(Problem::TrailingComma);
    if (peek() != '"') return fail_at_next(Problem::KeyMustBeString);
    return Next::Element;
}

bool Scanner::colon() {
    skip_white_space();
    if (at_end()) return fail(Problem::EofObject);
    if (text_[pos_++] != ':') return fail(Problem::ExpectedColon);
    return true;
}

// False at the end of the text too. No fault is recorded, so after a false answer fault() has
// nothing new to tell; the white space stays skipped either way.
bool Scanner::next_is(char byte) {
    skip_white_space();
    return !at_end() && peek() == byte;
}

bool Scanner::take(char byte) {
    if (!next_is(byte)) return false;
    ++pos_;
    return true;
}

// For the end of a whole text: walk_value() and the other pieces stop right after what they read
// and accept whatever follows.
bool Scanner::finish() {
    skip_white_space();
    if (!at_end()) return fail_at_next(Problem::TrailingCharacters);
    return true;
}

}  // namespace pellwick::json
