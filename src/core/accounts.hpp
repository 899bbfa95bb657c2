#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Conversions between uid, account name and home directory through the
// system account database (every source it is configured for).
//
// One process serves one run, and within it each key is looked up once: a
// later lookup by the same uid, or by the same name, answers from the record
// the first one found (or its failure). The answers of a run therefore agree
// with each other, and a large database is read once per key.
namespace pellwick::core {

inline constexpr std::size_t PASSWD_BUFFER_INITIAL = 4096;

// Absent when there is no such account, the database fails, or the field is
// not valid UTF-8: callers cannot tell these apart and need not.
[[nodiscard]] std::optional<std::string> user_name_by_uid(std::uint32_t uid);
[[nodiscard]] std::optional<std::string> home_dir_by_uid(std::uint32_t uid);
[[nodiscard]] std::optional<std::string> home_dir_by_name(std::string_view name);

// UserNotFound for a missing account or a name holding a NUL byte;
// UserLookup with the lookup's error number when the database fails.
[[nodiscard]] std::expected<std::uint32_t, CoreError> uid_by_name(std::string_view name);

// Drops every remembered lookup, so that the next ones read the database
// again; for tests, which play several runs in one process.
void forget_account_lookups();

}  // namespace pellwick::core
