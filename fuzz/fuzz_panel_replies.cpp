// The control panel's replies: never crash, the reseller agrees with the
// decoded lookup, the administrators' answer decided while the list is read
// agrees with the decoded list, and a reply read as it came gives what its
// lossy decoding gives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "models/panel_replies_model.hpp"
#include "panel/panel_replies.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lookup = pellwick::models::decode_lookup_result(text);
    const pellwick::panel::PanelName name = pellwick::panel::reseller_from_reply(text);
    const std::string reseller = name.text();
    FUZZ_CHECK(!reseller.empty());
    if (lookup && !lookup->resellers.empty() && !lookup->resellers.front().empty())
        FUZZ_CHECK(reseller == lookup->resellers.front());
    else
        FUZZ_CHECK(reseller == "root");
    const auto admins = pellwick::models::decode_admin_list(text);
    for (const pellwick::panel::PanelName& asked :
         {name, pellwick::panel::PanelName{.bytes = std::string(text.substr(0, 3))}}) {
        const auto found = pellwick::panel::admins_include(text, asked);
        FUZZ_CHECK(found.has_value() == admins.has_value());
        if (found)
            FUZZ_CHECK(*found == (std::ranges::find(*admins, asked.text()) != admins->end()));
    }

    const std::string decoded = pellwick::utf8::decode_lossy(text);
    FUZZ_CHECK(lookup == pellwick::models::decode_lookup_result(decoded));
    FUZZ_CHECK(reseller == pellwick::panel::reseller_from_reply(decoded).text());
    FUZZ_CHECK(admins == pellwick::models::decode_admin_list(decoded));
    return 0;
}
