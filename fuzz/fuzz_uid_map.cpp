// uid_map text: never crashes; only text naming the whole identity range
// passes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "core/user_namespace.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (pellwick::core::is_identity_uid_map(text)) {
        FUZZ_CHECK(pellwick::utf8::is_valid(text));
        FUZZ_CHECK(text.find("4294967295") != std::string_view::npos);
    }
    return 0;
}
