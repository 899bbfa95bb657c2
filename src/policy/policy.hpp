#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core/accounts.hpp"
#include "core/caller.hpp"

namespace pellwick::policy {

// Where the policy reads its settings and whom it asks.
struct PolicySources {
    std::string_view admin_config;
    std::string_view reseller_config_dir;
    std::string_view helper;
    std::string_view configs_reader;
};

// Whether the administrator or the user's reseller allows statistics
// notifications for the account `user_name`. The host's root reads the
// settings itself, and finds the account's uid through the run's `accounts`;
// any other caller gets the settings reader's answer. Each program asked may
// run for `limit`.
[[nodiscard]] std::expected<bool, std::string> notifications_allowed(
    const core::Caller& caller, const PolicySources& sources, core::Accounts& accounts,
    std::string_view user_name, std::chrono::milliseconds limit);

}  // namespace pellwick::policy
