// UTF-8 checks: the first error splits the text into a valid prefix and an
// ill-formed piece, and lossy decoding always gives valid UTF-8 that keeps
// valid text unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto error = pellwick::utf8::first_error(text);
    const std::string lossy = pellwick::utf8::decode_lossy(text);
    FUZZ_CHECK(pellwick::utf8::is_valid(lossy));
    if (!error) {
        FUZZ_CHECK(lossy == text);
        return 0;
    }
    FUZZ_CHECK(error->valid_up_to < text.size());
    FUZZ_CHECK(pellwick::utf8::is_valid(text.substr(0, error->valid_up_to)));
    FUZZ_CHECK(lossy.starts_with(text.substr(0, error->valid_up_to)));
    const std::string_view bad = text.substr(error->valid_up_to);
    FUZZ_CHECK(pellwick::utf8::sequence_length(bad) == 0);
    if (error->error_len) {
        FUZZ_CHECK(*error->error_len >= 1 && *error->error_len <= 3);
        FUZZ_CHECK(*error->error_len <= bad.size());
    } else {
        // Cut short: the rest is the start of a sequence that ran out.
        FUZZ_CHECK(bad.size() <= 3);
    }
    FUZZ_CHECK(!pellwick::utf8::describe(*error).empty());
    return 0;
}
