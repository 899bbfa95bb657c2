#include "frontend/log/log_line.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "support/utf8.hpp"

namespace pellwick::frontend {
namespace {

// `value` in decimal, zero-padded or cut to its last `Width` digits.
template <int Width>
void append_padded(std::string& out, long value) {
    char digits[Width];
    for (int i = Width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, Width);
}

std::string_view level_word(log::Level level) {
    switch (level) {
        case log::Level::Trace:
            return "TRACE";
        case log::Level::Debug:
            return "DEBUG";
        case log::Level::Info:
            return " INFO";
        case log::Level::Warn:
            return " WARN";
        case log::Level::Error:
            return "ERROR";
    }
    return "ERROR";
}

// What a line is written to: the line itself, or a count of its bytes, so
// that the line is sized once before it is written (a field may quote
// megabytes of another program's output, and a growing string would hold
// twice that).
struct LineLength {
    std::size_t bytes = 0;
    void push_back(char) { ++bytes; }
    void append(std::string_view text) { bytes += text.size(); }
};

struct LineText {
    std::string& text;
    void push_back(char c) { text.push_back(c); }
    void append(std::string_view more) { text.append(more); }
};

// How much of a text with invalid UTF-8 is decoded at a time.
constexpr std::size_t DECODED_PIECE = std::size_t{64} * 1024;

template <typename Out>
void append_hex_escape(Out& out, char32_t code) {
    char digits[8];
    const auto written =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(code), 16);
    out.append("\\u{");
    out.append(std::string_view(digits, written.ptr));
    out.push_back('}');
}

// Escapes well-formed UTF-8 text, which holds whole characters only.
template <typename Out>
void append_escaped(Out& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out.append("\\\"");
                continue;
            case '\\':
                out.append("\\\\");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            case '\0':
                out.append("\\0");
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            append_hex_escape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: the lead byte C2 followed by 80..9F.
            append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
}

// Quoted on one line: the usual backslash escapes, and every other control
// character (C0, DEL, C1) as \u{hex}. Invalid UTF-8 is written as its lossy
// decoding, a piece at a time: outside output stays bytes (CONTRIBUTING.md).
template <typename Out>
void append_quoted(Out& out, std::string_view raw) {
    out.push_back('"');
    if (utf8::is_valid(raw)) {
        append_escaped(out, raw);
    } else {
        std::string piece;
        while (!raw.empty()) {
            piece.clear();
            raw.remove_prefix(utf8::decode_lossy_within(raw, DECODED_PIECE, piece));
            append_escaped(out, piece);
        }
    }
    out.push_back('"');
}

template <typename Out>
void append_field(Out& out, const log::Field& field) {
    out.push_back(' ');
    out.append(field.name);
    out.push_back('=');
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, log::Text>) {
                append_quoted(out, value.value);
            } else if constexpr (std::is_same_v<T, log::Excerpt>) {
                append_quoted(out, utf8::lossy_excerpt(value.value, utf8::EXCERPT_LIMIT));
            } else if constexpr (std::is_same_v<T, log::Display>) {
                out.append(value.value);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.append(value ? "true" : "false");
            } else {
                char digits[24];
                const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
                out.append(std::string_view(digits, written.ptr));
            }
        },
        field.value);
}

template <typename Out>
void format_into(Out& out, std::string_view time, const log::Event& event) {
    out.append(time);
    out.push_back(' ');
    out.append(level_word(event.level));
    out.push_back(' ');
    out.append(event.message);
    for (const log::Field& field : event.fields)
        append_field(out, field);
    out.push_back('\n');
}

}  // namespace

// Hand-written rather than strftime so the shape never depends on the locale,
// and computed by the calendar arithmetic of <chrono> rather than gmtime_r,
// whose first call reads the time zone files a UTC time never needs.
std::string format_log_time(std::chrono::sys_time<std::chrono::microseconds> time) {
    using namespace std::chrono;
    // Checked as days, before a year is formed: a year past the range of
    // std::chrono::year would not be caught afterwards.
    static constexpr sys_days FIRST_DAY = year{0} / January / 1;
    static constexpr sys_days LAST_DAY = year{9999} / December / 31;
    const sys_days day = floor<days>(time);
    if (day < FIRST_DAY || day > LAST_DAY) return "<unknown time>";
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};

    std::string out;
    append_padded<4>(out, static_cast<int>(date.year()));
    out.push_back('-');
    append_padded<2>(out, static_cast<unsigned>(date.month()));
    out.push_back('-');
    append_padded<2>(out, static_cast<unsigned>(date.day()));
    out.push_back('T');
    append_padded<2>(out, clock.hours().count());
    out.push_back(':');
    append_padded<2>(out, clock.minutes().count());
    out.push_back(':');
    append_padded<2>(out, clock.seconds().count());
    out.push_back('.');
    append_padded<6>(out, clock.subseconds().count());
    out.push_back('Z');
    return out;
}

std::string format_log_line(std::chrono::system_clock::time_point time, const log::Event& event) {
    const std::string stamp = format_log_time(std::chrono::floor<std::chrono::microseconds>(time));
    LineLength length;
    format_into(length, stamp, event);
    std::string line;
    line.reserve(length.bytes);
    LineText text{line};
    format_into(text, stamp, event);
    return line;
}

}  // namespace pellwick::frontend
