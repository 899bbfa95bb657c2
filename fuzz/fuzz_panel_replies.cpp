// The control panel's replies: never crash, and the reseller agrees with the
// decoded lookup.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "panel/panel_replies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lookup = pellwick::panel::decode_lookup_result(text);
    const std::string reseller = pellwick::panel::reseller_from_reply(text);
    FUZZ_CHECK(!reseller.empty());
    if (lookup && !lookup->users.empty() && !lookup->users.front().reseller.empty()) {
        FUZZ_CHECK(reseller == lookup->users.front().reseller);
    } else {
        FUZZ_CHECK(reseller == "root");
    }
    (void)pellwick::panel::decode_admin_list(text);
    return 0;
}
