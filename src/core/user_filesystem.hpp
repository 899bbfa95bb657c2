#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/caller.hpp"

namespace pellwick::core {

// The isolated filesystem's entry programs.
struct EntryPrograms {
    std::string_view enter_user;  // root enters a named account's filesystem
    std::string_view enter;       // a user enters their own
};

// Runs `command` (program name first) inside the account's isolated
// filesystem with the account's own rights: the host's root enters the named
// account, any other caller their own. A non-zero exit, or a run longer than
// `limit`, is a failure.
[[nodiscard]] std::expected<void, std::string> run_in_user_filesystem(
    const Caller& caller, const EntryPrograms& programs, std::string_view user_name,
    std::span<const std::string> command, std::chrono::milliseconds limit);

}  // namespace pellwick::core
