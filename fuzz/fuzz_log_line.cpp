// The log line writer: whatever the bytes, a line is one line of valid UTF-8
// without raw control characters, and an excerpt of another program's output
// takes at most its limit as written, then its note. The input is repeated
// past the limit, so the cut is reached.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "frontend/log/log_line.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace {

// No control character but the final line feed, in any encoding of them.
bool controls_only_at_end(std::string_view line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) <= 0x9F) return false;
    }
    return line.ends_with('\n');
}

std::string format(const pellwick::log::Field& field) {
    const pellwick::log::Field fields[] = {field};
    const pellwick::log::Event event{.level = pellwick::log::Level::Info,
                                     .target = pellwick::log::TARGET,
                                     .message = "m",
                                     .fields = fields};
    return pellwick::frontend::format_log_line(std::chrono::system_clock::time_point{}, event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string many;
    while (!input.empty() && many.size() <= pellwick::utf8::EXCERPT_LIMIT)
        many += input;

    const std::string quoted = format(pellwick::log::text("f", input));
    FUZZ_CHECK(controls_only_at_end(quoted));
    FUZZ_CHECK(pellwick::utf8::is_valid(quoted));

    const std::string cut = format(pellwick::log::excerpt("f", many));
    FUZZ_CHECK(controls_only_at_end(cut));
    FUZZ_CHECK(pellwick::utf8::is_valid(cut));
    const std::string_view head = "1970-01-01T00:00:00.000000Z  INFO m f=\"";
    FUZZ_CHECK(std::string_view(cut).starts_with(head));
    std::string_view value(cut);
    value.remove_prefix(head.size());
    value.remove_suffix(2);  // the closing quote and the line feed
    // Written whole, the value is within the limit; cut, what comes before
    // its note is.
    const std::size_t note = std::min(value.rfind(" [... "), value.size());
    FUZZ_CHECK(note <= pellwick::utf8::EXCERPT_LIMIT);
    if (value.size() > pellwick::utf8::EXCERPT_LIMIT) FUZZ_CHECK(value.ends_with(" left out]"));
    return 0;
}
