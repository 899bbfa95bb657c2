/*
 * Appends text as a JSON string literal in one pass over its bytes. The switch handles the
 * characters that have a two-character escape, and its default branch writes the other control
 * bytes in hexadecimal and copies the rest.
 */
#include "support/json_writer.hpp"

namespace pellwick::json {

void append_json_string(std::string& out, std::string_view utf8) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                // Where char is signed, a byte such as 0xC3 is negative: without the cast it would
                // count as a control and index HEX below its start.
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(HEX[byte >> 4]);
                    out.push_back(HEX[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
            }
        }
    }
    out.push_back('"');
}

}  // namespace pellwick::json
