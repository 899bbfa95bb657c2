#include "core/accounts.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/text.hpp"
#include "support/utf8.hpp"

namespace pellwick::core {
namespace {

// The largest buffer a record is looked up with, grown from
// PASSWD_BUFFER_INITIAL by doubling.
constexpr std::size_t PASSWD_BUFFER_MAX = 1048576;

[[nodiscard]] std::optional<std::string> copy_field(const char* field) {
    if (field == nullptr) return std::nullopt;
    return std::string(field);
}

// Runs `call(record, buffer, size, result)` with a zero-filled buffer that
// doubles on ERANGE up to the ceiling, and copies a found record's fields
// while the buffer its strings point into is still alive.
template <typename Record, typename Call>
[[nodiscard]] std::expected<std::optional<Record>, int> lookup_passwd(Call call) {
    for (std::size_t size = PASSWD_BUFFER_INITIAL;; size *= 2) {
        std::vector<char> buffer(size);
        passwd record{};
        passwd* result = nullptr;
        // The return value is the error number; errno is not consulted.
        const int rc = call(&record, buffer.data(), buffer.size(), &result);
        if (rc == 0) {
            if (result == nullptr) return std::nullopt;
            return Record{.name = copy_field(result->pw_name),
                          .dir = copy_field(result->pw_dir),
                          .uid = static_cast<std::uint32_t>(result->pw_uid)};
        }
        if (rc != ERANGE || size >= PASSWD_BUFFER_MAX) return std::unexpected(rc);
    }
}

// Fields in another encoding are not converted: the caller gets nothing.
[[nodiscard]] std::optional<std::string> utf8_field(const std::optional<std::string>& field) {
    if (!field || !utf8::is_valid(*field)) return std::nullopt;
    return field;
}

// The field of a found record; nothing for a missing account or a failure.
template <typename Lookup, typename Field>
[[nodiscard]] std::optional<std::string> field_of(const Lookup& found, Field field) {
    if (!found || !*found) return std::nullopt;
    return utf8_field((**found).*field);
}

}  // namespace

const Accounts::PasswdLookup& Accounts::lookup_by_uid(std::uint32_t uid) {
    if (const auto found = by_uid_.find(uid); found != by_uid_.end()) return found->second;
    auto result = lookup_passwd<AccountRecord>(
        [uid](passwd* record, char* buffer, std::size_t size, passwd** out) {
            return getpwuid_r(static_cast<uid_t>(uid), record, buffer, size, out);
        });
    return by_uid_.emplace(uid, std::move(result)).first->second;
}

// `name` must hold no NUL byte: the C string would silently end there and
// name another account.
const Accounts::PasswdLookup& Accounts::lookup_by_name(std::string_view name) {
    if (const auto found = by_name_.find(name); found != by_name_.end()) return found->second;
    std::string key(name);
    auto result = lookup_passwd<AccountRecord>(
        [&key](passwd* record, char* buffer, std::size_t size, passwd** out) {
            return getpwnam_r(key.c_str(), record, buffer, size, out);
        });
    return by_name_.emplace(std::move(key), std::move(result)).first->second;
}

std::optional<std::string> Accounts::user_name_by_uid(std::uint32_t uid) {
    return field_of(lookup_by_uid(uid), &AccountRecord::name);
}

std::optional<std::string> Accounts::home_dir_by_uid(std::uint32_t uid) {
    return field_of(lookup_by_uid(uid), &AccountRecord::dir);
}

std::optional<std::string> Accounts::home_dir_by_name(std::string_view name) {
    if (text::has_nul(name)) return std::nullopt;
    return field_of(lookup_by_name(name), &AccountRecord::dir);
}

std::expected<std::uint32_t, CoreError> Accounts::uid_by_name(std::string_view name) {
    if (text::has_nul(name)) return std::unexpected(CoreError::user_not_found(std::string(name)));
    const PasswdLookup& found = lookup_by_name(name);
    if (!found) return std::unexpected(CoreError::user_lookup(std::string(name), found.error()));
    if (!*found) return std::unexpected(CoreError::user_not_found(std::string(name)));
    return (*found)->uid;
}

}  // namespace pellwick::core
