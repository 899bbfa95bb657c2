// Case mapping and trimming: never crash; on valid UTF-8 the results are
// valid UTF-8 and trimming gives a piece of the text with no white space at
// its ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string upper = pellwick::unicode::to_upper(text);
    const std::string lower = pellwick::unicode::to_lower(text);
    if (!pellwick::utf8::is_valid(text)) return 0;
    FUZZ_CHECK(pellwick::utf8::is_valid(upper));
    FUZZ_CHECK(pellwick::utf8::is_valid(lower));

    const std::string_view trimmed = pellwick::unicode::trim(text);
    FUZZ_CHECK(trimmed.data() >= text.data());
    FUZZ_CHECK(trimmed.data() + trimmed.size() <= text.data() + text.size());
    FUZZ_CHECK(pellwick::utf8::is_valid(trimmed));
    FUZZ_CHECK(pellwick::unicode::trim(trimmed) == trimmed);
    for (const std::string_view piece : pellwick::unicode::split_white_space(text)) {
        FUZZ_CHECK(!piece.empty());
        FUZZ_CHECK(pellwick::unicode::trim(piece) == piece);
    }
    return 0;
}
