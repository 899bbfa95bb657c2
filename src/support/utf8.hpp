#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellwick::utf8 {

// The first ill-formed place in a byte string.
struct DecodeError {
    std::size_t valid_up_to = 0;
    // Length of the maximal ill-formed subsequence; absent when the text ends
    // in the middle of an otherwise well-formed sequence.
    std::optional<std::size_t> error_len;
};

[[nodiscard]] std::optional<DecodeError> first_error(std::string_view bytes);

[[nodiscard]] inline bool is_valid(std::string_view bytes) {
    return !first_error(bytes).has_value();
}

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string describe(const DecodeError& error);

// Replaces every maximal ill-formed subsequence with U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Whether decode_lossy(a) == decode_lossy(b), found without decoding either:
// outside output stays bytes (CONTRIBUTING.md).
[[nodiscard]] bool lossy_equal(std::string_view a, std::string_view b);

// Where position `at` of `bytes` falls in decode_lossy(bytes): every whole
// sequence before it counts as the bytes it decodes to, and an `at` inside a
// sequence adds how far into it `at` lies.
std::size_t decoded_offset(std::string_view bytes, std::size_t at);

// Appends to `out` what decode_lossy gives for `bytes`, but only whole
// characters, and only while `out` stays within `limit` bytes. Answers how
// many bytes of `bytes` that took.
std::size_t decode_lossy_within(std::string_view bytes, std::size_t limit, std::string& out);

// The most bytes the character `character` (well-formed, whole) takes where
// this program writes text: escaped in a JSON answer or a log line's quoted
// value, or as it is. Control characters (C0, DEL, C1) take six ("\u001b",
// "\u{9f}"), a double quote and a backslash two, any other its own bytes.
std::size_t written_width(std::string_view character);

// A piece of another program's output as a message shows it: decode_lossy's
// text when that is at most `limit` bytes long as written (each character
// counted at its written_width); otherwise its first whole characters within
// that and then " [... N more bytes left out]", N counting the bytes of
// `bytes` not shown.
std::string lossy_excerpt(std::string_view bytes, std::size_t limit);

// How much of one piece of another program's output any answer or log line
// may quote, as written.
inline constexpr std::size_t EXCERPT_LIMIT = std::size_t{64} * 1024;

// Length of the well-formed sequence starting at `bytes[0]`, or 0 when it
// does not start one.
std::size_t sequence_length(std::string_view bytes);

// Length of the sequence `byte` starts in well-formed text, or 0 when no
// well-formed sequence starts with it.
[[nodiscard]] std::size_t lead_length(unsigned char byte);

// Whether `byte` continues a multi-byte sequence rather than starting one.
[[nodiscard]] inline bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The scalar value of the well-formed sequence of `length` bytes (1 to 4) at
// the start of `bytes`.
char32_t decode(std::string_view bytes, std::size_t length);

// One character of text read from its start, and the bytes it took.
struct Decoded {
    char32_t character;
    std::size_t length;
};

// The character at the start of `bytes` (not empty): the well-formed sequence
// there, or else a byte that starts none, read as itself (its own value, one
// byte long), which callers that hold well-formed text never meet.
[[nodiscard]] Decoded next_character(std::string_view bytes);

// Appends the encoding of the scalar value `c`.
void append(std::string& out, char32_t c);

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace pellwick::utf8
