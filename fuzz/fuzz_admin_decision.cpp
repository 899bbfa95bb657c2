// The policy's use of the panel's two replies, the user's lookup and the
// administrators, given as one input split at its first NUL byte: the
// reseller kept as it came, and the answer decided while the administrators
// are read, agree with decoding both replies whole and looking the name up;
// a name too long for a path is never decoded to find that out.

#include <limits.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "models/panel_replies_model.hpp"
#include "panel/panel_replies.hpp"
#include "policy/settings.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view lookup_reply = input.substr(0, split);
    const std::string_view admins_reply = input.substr(std::min(split + 1, input.size()));

    const pellwick::panel::PanelName reseller = pellwick::panel::reseller_from_reply(lookup_reply);
    const std::string name = reseller.text();
    const auto lookup =
        pellwick::models::decode_lookup_result(pellwick::utf8::decode_lossy(lookup_reply));
    if (lookup && !lookup->resellers.empty() && !lookup->resellers.front().empty())
        FUZZ_CHECK(name == lookup->resellers.front());
    else
        FUZZ_CHECK(name == "root");

    const auto admins =
        pellwick::models::decode_admin_list(pellwick::utf8::decode_lossy(admins_reply));
    const auto found = pellwick::panel::admins_include(admins_reply, reseller);
    FUZZ_CHECK(found.has_value() == admins.has_value());
    if (found) FUZZ_CHECK(*found == (std::ranges::find(*admins, name) != admins->end()));

    if (reseller.bytes.size() >= PATH_MAX)
        FUZZ_CHECK(!pellwick::policy::reseller_config_path("/d", name).has_value());
    return 0;
}
