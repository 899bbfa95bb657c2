#include "policy/policy.hpp"

#include <limits.h>

#include <algorithm>

#include "core/accounts.hpp"
#include "core/error.hpp"
#include "panel/panel_queries.hpp"
#include "policy/configs_reader.hpp"
#include "policy/settings.hpp"
#include "support/log.hpp"

namespace pellwick::policy {
namespace {

constexpr std::string_view ADMIN_KEYS[] = {"NOTIFY_CUSTOMER", "NOTIFY_INCLUDE_RESELLER_CUSTOMER"};
constexpr std::string_view RESELLER_KEYS[] = {"NOTIFY_CUSTOMERS_ON_FAULTS"};

// The reseller's settings, from its file when the name can name one.
Settings reseller_settings(std::string_view dir, const panel::PanelName& reseller) {
    // Every byte of the name is at least one byte of its decoding: a name
    // that long makes no path, and is not decoded to find that out.
    if (reseller.bytes.size() >= PATH_MAX) return {};
    const auto path = reseller_config_path(dir, reseller.text());
    return path ? read_settings(*path, RESELLER_KEYS) : Settings{};
}

}  // namespace

std::expected<bool, std::string> notifications_allowed(const core::Caller& caller,
                                                       const PolicySources& sources,
                                                       core::Accounts& accounts,
                                                       std::string_view user_name,
                                                       std::chrono::milliseconds limit) {
    // Only the host's own root may read the settings directly; everyone else
    // gets the answer the settings reader gives for their credentials, and a
    // uid 0 that is not the host's root gets neither.
    if (!caller.host_root) {
        if (!core::acts_as_own_account(caller))
            return std::unexpected(std::string("permission denied"));
        return configs_reader_allowed(sources.configs_reader, limit);
    }

    const Settings admin = read_settings(sources.admin_config, ADMIN_KEYS);
    const auto uid = accounts.uid_by_name(user_name);
    if (!uid) return std::unexpected(core::to_text(uid.error()));
    const auto reseller = panel::find_reseller(sources.helper, *uid, limit);
    if (!reseller) return std::unexpected(reseller.error());
    const auto is_admin = panel::reseller_is_admin(sources.helper, *reseller, limit);
    if (!is_admin) return std::unexpected(is_admin.error());

    bool allowed = false;
    std::string_view source;
    if (*is_admin) {
        allowed = admin.flag("NOTIFY_CUSTOMER");
        source = "admin NOTIFY_CUSTOMER";
    } else {
        const Settings own = reseller_settings(sources.reseller_config_dir, *reseller);
        if (own.empty) {
            allowed = admin.flag("NOTIFY_INCLUDE_RESELLER_CUSTOMER");
            source = "admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)";
        } else {
            allowed = own.flag("NOTIFY_CUSTOMERS_ON_FAULTS");
            source = "reseller NOTIFY_CUSTOMERS_ON_FAULTS";
        }
    }
    log::info("checked notifications_allowed",
              {log::text("username", user_name), log::excerpt("reseller", reseller->bytes),
               log::text("source", source), log::flag("allowed", allowed)});
    return allowed;
}

}  // namespace pellwick::policy
