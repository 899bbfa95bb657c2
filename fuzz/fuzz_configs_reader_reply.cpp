// The settings reader's reply: never crashes; a refusal carries its reason.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "policy/configs_reader_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = pellwick::policy::read_configs_reader_reply(text);
    if (!reply) {
        FUZZ_CHECK(reply.error().starts_with("failed to parse configs_reader output: "));
    }
    return 0;
}
