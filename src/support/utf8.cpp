/*
 * Checks, decodes and measures UTF-8 in byte strings that may be ill-formed. The byte rules sit in
 * one classifier of lead bytes and one sequence check built on it. Error search, lossy decoding,
 * offset mapping, comparison and excerpts all walk the input through that check, so they agree on
 * where each ill-formed run ends. Each walk keeps a byte position and advances it by the length
 * the check reports, which is at least one, so it ends.
 */
#include "support/utf8.hpp"

#include <algorithm>

namespace pellwick::utf8 {
namespace {

// What a lead byte demands: the total length, and the inclusive range for the second byte. Third
// and fourth bytes are always 0x80 to 0xBF, so they need no fields.
struct Lead {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

// Well-formed byte sequences as the Unicode standard (table 3-7) lists them.
[[nodiscard]] std::optional<Lead> classify(unsigned char b) {
    if (b < 0x80) return Lead{.length = 1, .second_low = 0, .second_high = 0};
    if (b >= 0xC2 && b <= 0xDF) return Lead{.length = 2, .second_low = 0x80, .second_high = 0xBF};
    // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4. ED must be tested before the E1 to EF range, which contains
    // it and would let surrogates through.
    if (b == 0xE0) return Lead{.length = 3, .second_low = 0xA0, .second_high = 0xBF};
    if (b == 0xED) return Lead{.length = 3, .second_low = 0x80, .second_high = 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return Lead{.length = 3, .second_low = 0x80, .second_high = 0xBF};
    if (b == 0xF0) return Lead{.length = 4, .second_low = 0x90, .second_high = 0xBF};
    if (b == 0xF4) return Lead{.length = 4, .second_low = 0x80, .second_high = 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return Lead{.length = 4, .second_low = 0x80, .second_high = 0xBF};
    return std::nullopt;
}

// Examines the sequence at `at`: its length when well-formed, otherwise the
// length of the maximal ill-formed subsequence, or absent when the input ends
// before an otherwise well-formed sequence is complete.
struct SequenceCheck {
    bool ok;
    std::optional<std::size_t> length;
};

SequenceCheck check_sequence(std::string_view s, std::size_t at) {
    const auto lead = classify(static_cast<unsigned char>(s[at]));
    if (!lead) return {.ok = false, .length = 1};
    for (std::size_t k = 1; k < lead->length; ++k) {
        // Earlier bytes have already passed, so running out here means a valid but unfinished
        // prefix, not a wrong byte.
        if (at + k >= s.size()) return {.ok = false, .length = std::nullopt};
        const auto b = static_cast<unsigned char>(s[at + k]);
        const unsigned char low = k == 1 ? lead->second_low : 0x80;
        const unsigned char high = k == 1 ? lead->second_high : 0xBF;
        // The offending byte is not counted, so it is examined next as a possible start. E2 82 41
        // fails at k = 2: two bytes are ill-formed and the 41 survives as "A".
        if (b < low || b > high) return {.ok = false, .length = k};
    }
    return {.ok = true, .length = lead->length};
}

// The character that the sequence at `at` gives in decode_lossy's text, and
// how many bytes of `bytes` it takes.
struct Piece {
    std::string_view text;
    std::size_t length;
};

Piece piece_at(std::string_view bytes, std::size_t at) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80)
        return {.text = bytes.substr(at, 1), .length = 1};
    const SequenceCheck s = check_sequence(bytes, at);
    // An unfinished sequence takes all the remaining bytes, so a final E2 82 gives one replacement
    // character, not two.
    const std::size_t length = s.length.value_or(bytes.size() - at);
    return {.text = s.ok ? bytes.substr(at, length) : REPLACEMENT_CHARACTER, .length = length};
}

}  // namespace

std::optional<DecodeError> first_error(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const SequenceCheck s = check_sequence(bytes, at);
        if (!s.ok) return DecodeError{.valid_up_to = at, .error_len = s.length};
        // A sequence that passed always carries its length, so the dereference holds.
        at += *s.length;
    }
    return std::nullopt;
}

std::size_t lead_length(unsigned char byte) {
    const auto lead = classify(byte);
    return lead ? lead->length : 0;
}

std::size_t sequence_length(std::string_view bytes) {
    // The check reads its first byte unconditionally, so empty input has to be answered here.
    if (bytes.empty()) return 0;
    const SequenceCheck s = check_sequence(bytes, 0);
    return s.ok ? *s.length : 0;
}

char32_t decode(std::string_view bytes, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended where char
        // is signed.
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
    };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            // For E2 82 AC the parts are 0x2000, 0x80 and 0x2C, which join to U+20AC.
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
    }
}

Decoded next_character(std::string_view bytes) {
    const std::size_t length = sequence_length(bytes);
    if (length == 0) return {.character = static_cast<unsigned char>(bytes[0]), .length = 1};
    return {.character = decode(bytes, length), .length = length};
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string describe(const DecodeError& error) {
    if (error.error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*error.error_len) +
               " bytes from index " + std::to_string(error.valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    // Sized once: invalid bytes may triple, and growing would hold more.
    out.reserve(decoded_offset(bytes, bytes.size()));
    // With npos as the limit, the size test in the shared loop does not cut the text short.
    decode_lossy_within(bytes, std::string::npos, out);
    return out;
}

// `at` must not exceed the size of `bytes`, since the loop reads every position below it.
std::size_t decoded_offset(std::string_view bytes, std::size_t at) {
    std::size_t decoded = 0;
    std::size_t i = 0;
    while (i < at) {
        std::size_t length = 1;
        std::size_t width = 1;
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            const SequenceCheck s = check_sequence(bytes, i);
            length = s.length.value_or(bytes.size() - i);
            width = s.ok ? length : REPLACEMENT_CHARACTER.size();
        }
        // For 61 FF C3 A9 and `at` 3, the "a" adds 1 and the FF adds 3; `at` then lies one byte
        // into the last sequence, so the answer is 5.
        if (at - i < length) return decoded + (at - i);
        decoded += width;
        i += length;
    }
    return decoded;
}

std::size_t decode_lossy_within(std::string_view bytes, std::size_t limit, std::string& out) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Piece piece = piece_at(bytes, at);
        // What `out` already held counts towards the limit. The inner min stops the unsigned
        // subtraction from wrapping when `out` starts out longer than that.
        if (piece.text.size() > limit - std::min(limit, out.size())) break;
        out.append(piece.text);
        at += piece.length;
    }
    return at;
}

bool lossy_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both decodings are well-formed, so they are equal exactly when they
    // hold the same characters one by one.
    std::size_t in_a = 0;
    std::size_t in_b = 0;
    while (in_a < a.size() && in_b < b.size()) {
        const Piece from_a = piece_at(a, in_a);
        const Piece from_b = piece_at(b, in_b);
        if (from_a.text != from_b.text) return false;
        // Each side advances by its own length, because equal characters may come from different
        // byte counts: E2 82 before a bad byte and a lone FF both read as U+FFFD.
        in_a += from_a.length;
        in_b += from_b.length;
    }
    // Leftover bytes on either side would decode to at least one more character, so both must be
    // used up.
    return in_a == a.size() && in_b == b.size();
}

std::size_t written_width(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character.front());
    if (lead < 0x20 || lead == 0x7F) return 6;
    // C2 80 to C2 9F encode the C1 controls. A well-formed character led by C2 has a second byte,
    // so the index is in range.
    if (lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F) return 6;
    if (lead == '"' || lead == '\\') return 2;
    return character.size();
}

std::string lossy_excerpt(std::string_view bytes, std::size_t limit) {
    std::string out;
    out.reserve(std::min(bytes.size(), limit));
    std::size_t shown = 0;
    std::size_t width = 0;
    while (shown < bytes.size()) {
        const Piece piece = piece_at(bytes, shown);
        const std::size_t wide = written_width(piece.text);
        // `width` never passes `limit`, so the subtraction cannot wrap. It counts escaped widths,
        // while `out` receives the characters unescaped.
        if (wide > limit - width) break;
        width += wide;
        out.append(piece.text);
        shown += piece.length;
    }
    // The note comes on top of `limit`. With limit 3, "a", a line feed and "b" stop after "a", as
    // the line feed needs 6, and the note says 2 more bytes.
    if (shown < bytes.size()) {
        const std::size_t left_out = bytes.size() - shown;
        out += " [... " + std::to_string(left_out) +
               (left_out == 1 ? " more byte" : " more bytes") + " left out]";
    }
    return out;
}

}  // namespace pellwick::utf8
