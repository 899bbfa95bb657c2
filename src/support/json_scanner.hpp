#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// JSON read straight from the text by decoders of a fixed shape, which keep
// only what they need. Every piece works on a cursor into the text; a piece
// that fails records the fault and returns false, and the caller stops there.
namespace pellwick::json {

// Why and where a text is not one JSON value. `column` counts the bytes of
// line `line` up to and including the byte at which the fault was found.
struct Fault {
    std::string description;
    std::size_t line = 1;
    std::size_t column = 0;
};

// "{description} at line {line} column {column}".
std::string to_text(const Fault& fault);

enum class Problem : std::uint8_t {
    EofValue,
    EofList,
    EofObject,
    EofString,
    ExpectedValue,
    ExpectedIdent,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    KeyMustBeString,
    TrailingComma,
    TrailingCharacters,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidCodePoint,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
    ControlCharacter,
    RecursionLimit,
};

std::string_view describe(Problem problem);

// A value that is kept gets every check; a value that is skipped is checked
// for its syntax only (surrogate halves and number range are not looked at).
enum class Checks : std::uint8_t { Full, SyntaxOnly };

// Every check applied, a value has this many levels: the top-level value is
// level 1, each container a level more, and a container that would take the
// last level is refused (so 127 levels of nesting are read).
inline constexpr std::size_t NESTING_LIMIT = 128;

// What a fault's column counts: the bytes of the text as given, or the bytes
// of its lossy UTF-8 decoding, for outside output scanned as it came (outside
// output stays bytes: CONTRIBUTING.md). The scanner treats every byte outside
// ASCII alike, so it reads the bytes and their decoding the same way; only
// the columns differ.
enum class Columns : std::uint8_t { Bytes, Decoded };

// What follows inside an array or object.
enum class Next : std::uint8_t { Element, Close, Error };

// What a piece that failed returns, whichever of the two answers it gives:
// false, or Next::Error. So "fail here" is spelt one way in every piece.
struct Failed {
    // Implicit, so that it converts on return.
    constexpr operator bool() const { return false; }
    constexpr operator Next() const { return Next::Error; }
};

// What a value is, told from its first byte.
enum class ValueStart : std::uint8_t { Null, True, False, String, Number, Array, Object, Other };

class Scanner {
  public:
    explicit Scanner(std::string_view text, Columns columns = Columns::Bytes)
        : text_(text), columns_(columns) {}

    [[nodiscard]] Fault fault() const;

    // A string, at its opening quote. `out` receives the decoded text when
    // not null; with syntax-only checks nothing is decoded.
    [[nodiscard]] bool string(std::string* out, Checks checks);
    // Any value, syntax only, nested to any depth, in constant stack space.
    [[nodiscard]] bool skip_value();
    // Any value with every check, keeping nothing: the faults of a JSON
    // reader that builds the whole value, at the same bytes, with
    // `levels_left` levels for the value and what it holds (a value at the
    // top has NESTING_LIMIT).
    [[nodiscard]] bool check_value(std::size_t levels_left = NESTING_LIMIT);

    // After '[': is there an element or the closing bracket?
    [[nodiscard]] Next array_first();
    // After an array element: consumes a comma before the next element.
    [[nodiscard]] Next array_next();
    // After '{': an element means a member name (a string) comes next.
    [[nodiscard]] Next object_first();
    // After a member's value: consumes a comma before the next member name.
    [[nodiscard]] Next object_next();
    // After a member name: consumes the colon.
    [[nodiscard]] bool colon();
    // After the value: only white space may be left.
    [[nodiscard]] bool finish();

    // Skips white space; true when `byte` comes next, which is not consumed.
    [[nodiscard]] bool next_is(char byte);
    // Skips white space and consumes `byte` when it comes next.
    [[nodiscard]] bool take(char byte);

  private:
    void skip_white_space();
    [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
    // The next byte; only when not at the end.
    [[nodiscard]] char peek() const { return text_[pos_]; }
    // What the value at the next byte is; only when not at the end.
    [[nodiscard]] ValueStart value_start() const;

    // Record `problem` at the last byte consumed (at the end, the last byte
    // of the text).
    Failed fail(Problem problem);
    // Consume the next byte, which is the one at fault, and record `problem`.
    Failed fail_at_next(Problem problem);

    // A number, at its minus sign or first digit, checked and range-checked
    // as `checks` says; its value is not kept.
    [[nodiscard]] bool number(Checks checks);
    // true, false or null, at its first letter.
    [[nodiscard]] bool literal(std::string_view word);

    // A number as written, scanned but not yet converted.
    struct NumberText {
        std::size_t start = 0;
        std::size_t mantissa_end = 0;
        bool negative = false;
        bool nonzero = false;
        // Where the first significant digit stands, as a power of ten: the
        // value lies in [10^(magnitude-1), 10^magnitude) before the exponent.
        std::int64_t magnitude = 0;
        std::int32_t exponent = 0;
        bool exponent_negative = false;
        bool exponent_overflow = false;
    };
    [[nodiscard]] bool scan_mantissa(NumberText& number);
    [[nodiscard]] bool scan_exponent(NumberText& number, Checks checks);
    [[nodiscard]] bool convert(const NumberText& number, double& value);

    // The fault's column, for the line that starts at `line_start`.
    [[nodiscard]] std::size_t column(std::size_t line_start) const;
    [[nodiscard]] bool hex_escape(std::uint32_t& unit);
    // After a backslash: one escape, appended to `out` when not null.
    [[nodiscard]] bool escape(std::string* out, Checks checks);
    // After "\u": the code unit, and its trailing half when it is a leading
    // surrogate, appended to `out` as UTF-8 when not null.
    [[nodiscard]] bool unicode_escape(std::string* out, Checks checks);
    [[nodiscard]] bool scalar(Checks checks);
    // Containers are refused once they would take the last of `levels_left`.
    [[nodiscard]] bool walk_value(Checks checks, std::size_t levels_left);

    std::string_view text_;
    Columns columns_;
    std::size_t pos_ = 0;
    Problem problem_ = Problem::EofValue;
    std::size_t fault_end_ = 0;
};

}  // namespace pellwick::json
