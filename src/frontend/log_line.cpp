/*
 * Turns one log event into one line of text: a UTC time, the level, the message, then each field
 * as name=value. format_log_line puts the parts together in that order, and the append helpers add
 * to the string they are given, so no state outlives a call. Text values are quoted and escaped,
 * so a line feed inside one does not split the log line.
 */
#include "frontend/log_line.hpp"

#include <time.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <type_traits>

#include "support/utf8.hpp"

namespace pellwick::frontend {
namespace {

// Fills the digits from the right and pads with zeros: 7 at width 2 gives 07. The value must not
// be negative, and digits beyond the width are dropped, so callers keep to the range.
void append_padded(std::string& out, long value, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// Words of four letters get a leading space, so the level takes five columns whichever it is.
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

void append_hex_escape(std::string& out, char32_t code) {
    char digits[8];
    const auto written =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(code), 16);
    out += "\\u{";
    out.append(digits, written.ptr);
    out.push_back('}');
}

// Quoted on one line: the usual backslash escapes, and every other control
// character (C0, DEL, C1) as \u{hex}.
void append_quoted(std::string& out, std::string_view raw) {
    // The loop below relies on valid UTF-8: there a C2 byte is always a lead byte with 80..BF
    // after it, so testing only the upper bound 9F is enough.
    const std::string text = utf8::is_valid(raw) ? std::string(raw) : utf8::decode_lossy(raw);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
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
    out.push_back('"');
}

void append_field(std::string& out, const log::Field& field) {
    out.push_back(' ');
    out += field.name;
    out.push_back('=');
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, log::Text>) {
                append_quoted(out, value.value);
            } else if constexpr (std::is_same_v<T, log::Display>) {
                out += value.value;
            } else if constexpr (std::is_same_v<T, bool>) {
                out += value ? "true" : "false";
            } else {
                char digits[24];
                const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
                out.append(digits, written.ptr);
            }
        },
        field.value);
}

}  // namespace

// Hand-written rather than strftime so the shape never depends on the locale.
std::string format_log_time(std::chrono::sys_time<std::chrono::microseconds> time) {
    using namespace std::chrono;
    // Rounded down, not towards zero, so the rest is 0 to 999999 even before 1970: one microsecond
    // before the epoch gives second -1 and 999999.
    const auto seconds = floor<std::chrono::seconds>(time);
    const long micros = static_cast<long>((time - seconds).count());
    const auto whole = seconds.time_since_epoch().count();

    std::tm parts{};
    const auto as_time_t = static_cast<std::time_t>(whole);
    // Refuses a time that time_t cannot hold or whose year does not fit the four digits written
    // below.
    if (as_time_t != whole || gmtime_r(&as_time_t, &parts) == nullptr ||
        parts.tm_year + 1900L < 0 || parts.tm_year + 1900L > 9999) {
        return "<unknown time>";
    }
    std::string out;
    append_padded(out, parts.tm_year + 1900L, 4);
    out.push_back('-');
    append_padded(out, parts.tm_mon + 1, 2);
    out.push_back('-');
    append_padded(out, parts.tm_mday, 2);
    out.push_back('T');
    append_padded(out, parts.tm_hour, 2);
    out.push_back(':');
    append_padded(out, parts.tm_min, 2);
    out.push_back(':');
    append_padded(out, parts.tm_sec, 2);
    out.push_back('.');
    append_padded(out, micros, 6);
    out.push_back('Z');
    return out;
}

std::string format_log_line(std::chrono::system_clock::time_point time, const log::Event& event) {
    std::string line;
    line.reserve(96);
    line += format_log_time(std::chrono::floor<std::chrono::microseconds>(time));
    line.push_back(' ');
    line += level_word(event.level);
    line.push_back(' ');
    line += event.message;
    for (const log::Field& field : event.fields)
        append_field(line, field);
    // The line feed belongs to the line itself: write_line hands the text on unchanged, so both go
    // out in the same append.
    line.push_back('\n');
    return line;
}

}  // namespace pellwick::frontend
