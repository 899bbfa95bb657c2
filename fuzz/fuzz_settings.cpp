// Settings text: never crashes; keys and values hold no line break, values
// are trimmed, and text that is not UTF-8 gives nothing. What the policy
// keeps of a file (the flags of a few keys) agrees with the whole table,
// and is the same read in pieces as read whole.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "check.hpp"
#include "models/settings_model.hpp"
#include "policy/settings.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = pellwick::models::parse_config(text);
    if (!pellwick::utf8::is_valid(text)) FUZZ_CHECK(table.empty());
    for (const auto& [key, value] : table) {
        FUZZ_CHECK(key.find('\n') == std::string_view::npos);
        FUZZ_CHECK(value.find('\n') == std::string_view::npos);
        FUZZ_CHECK(pellwick::utf8::is_valid(key) && pellwick::utf8::is_valid(value));
        FUZZ_CHECK(pellwick::unicode::trim(value) == value);
        // Only that it returns at all is checked here.
        std::ignore = pellwick::policy::config_flag(value);
    }
    // Keys that the seeds and short inputs can reach, and the policy's own.
    constexpr std::string_view KEYS[] = {"A", "K", "ALLOW", "STRASSE", "NOTIFY_CUSTOMER"};
    const pellwick::policy::Settings kept = pellwick::models::parse_settings(text, KEYS);
    FUZZ_CHECK(kept.empty == table.empty());
    for (const std::string_view key : KEYS) {
        const auto found = table.find(key);
        FUZZ_CHECK(kept.flag(key) ==
                   (found != table.end() && pellwick::policy::config_flag(found->second)));
    }
    // Pieces of one to four bytes, by turns, cut characters and runs of
    // white space at every kind of place.
    pellwick::policy::SettingsScanner scanner(KEYS);
    for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step % 4 + 1)
        scanner.feed(text.substr(at, step));
    const pellwick::policy::Settings streamed = scanner.finish();
    FUZZ_CHECK(streamed.empty == kept.empty);
    FUZZ_CHECK(streamed.flags == kept.flags);
    return 0;
}
