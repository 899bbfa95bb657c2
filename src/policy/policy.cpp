#include "policy/policy.hpp"

#include <algorithm>

#include "core/accounts.hpp"
#include "core/error.hpp"
#include "panel/panel_queries.hpp"
#include "policy/configs_reader.hpp"
#include "policy/settings.hpp"
#include "support/log.hpp"

namespace pellwick::policy {
namespace {

std::optional<std::string_view> lookup(const ConfigMap& settings, std::string_view key) {
    const auto found = settings.find(key);
    if (found == settings.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::expected<bool, std::string> notifications_allowed(const core::Caller& caller,
                                                       const PolicySources& sources,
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

    const ConfigMap admin = read_config(sources.admin_config);
    const auto uid = core::uid_by_name(user_name);
    if (!uid) return std::unexpected(core::to_text(uid.error()));
    const auto reseller = panel::find_reseller(sources.helper, *uid, limit);
    if (!reseller) return std::unexpected(reseller.error());
    const auto admins = panel::list_admins(sources.helper, limit);
    if (!admins) return std::unexpected(admins.error());

    bool allowed = false;
    std::string_view source;
    if (std::ranges::find(*admins, *reseller) != admins->end()) {
        allowed = config_flag(lookup(admin, "NOTIFY_CUSTOMER"));
        source = "admin NOTIFY_CUSTOMER";
    } else {
        const auto path = reseller_config_path(sources.reseller_config_dir, *reseller);
        const ConfigMap own = path ? read_config(*path) : ConfigMap{};
        if (own.empty()) {
            allowed = config_flag(lookup(admin, "NOTIFY_INCLUDE_RESELLER_CUSTOMER"));
            source = "admin NOTIFY_INCLUDE_RESELLER_CUSTOMER (no reseller config)";
        } else {
            allowed = config_flag(lookup(own, "NOTIFY_CUSTOMERS_ON_FAULTS"));
            source = "reseller NOTIFY_CUSTOMERS_ON_FAULTS";
        }
    }
    log::info("checked notifications_allowed",
              {log::text("username", user_name), log::text("reseller", *reseller),
               log::text("source", source), log::flag("allowed", allowed)});
    return allowed;
}

}  // namespace pellwick::policy
