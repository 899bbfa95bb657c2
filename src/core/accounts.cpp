#include "core/accounts.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/text.hpp"
#include "support/utf8.hpp"

namespace pellwick::core {
namespace {

// The largest buffer a record is looked up with, grown from
// PASSWD_BUFFER_INITIAL by doubling.
constexpr std::size_t PASSWD_BUFFER_MAX = 1048576;

// The fields of a password record the program uses, copied out of the
// lookup's buffer; a null field is absent.
struct Account {
    std::optional<std::string> name;
    std::optional<std::string> dir;
    std::uint32_t uid;
};

// What looking up one key found: the record, nothing when there is no such
// account, or the error number the lookup call returned.
using PasswdLookup = std::expected<std::optional<Account>, int>;

std::optional<std::string> copy_field(const char* field) {
    if (field == nullptr) return std::nullopt;
    return std::string(field);
}

// Runs `call(record, buffer, size, result)` with a zero-filled buffer that
// doubles on ERANGE up to the ceiling, and copies a found record's fields
// while the buffer its strings point into is still alive.
template <typename Call>
PasswdLookup lookup_passwd(Call call) {
    for (std::size_t size = PASSWD_BUFFER_INITIAL;; size *= 2) {
        std::vector<char> buffer(size);
        passwd record{};
        passwd* result = nullptr;
        // The return value is the error number; errno is not consulted.
        const int rc = call(&record, buffer.data(), buffer.size(), &result);
        if (rc == 0) {
            if (result == nullptr) return std::nullopt;
            return Account{.name = copy_field(result->pw_name),
                           .dir = copy_field(result->pw_dir),
                           .uid = static_cast<std::uint32_t>(result->pw_uid)};
        }
        if (rc != ERANGE || size >= PASSWD_BUFFER_MAX) return std::unexpected(rc);
    }
}

// Every lookup this run has made, by key. The lookups by uid and those by
// name are kept apart: a record found by uid need not be the one the same
// name finds (a name may be listed twice), so each kind asks the database.
struct Remembered {
    std::mutex lock;
    std::map<std::uint32_t, PasswdLookup> by_uid;
    std::map<std::string, PasswdLookup, std::less<>> by_name;
};

Remembered& remembered() {
    static Remembered lookups;
    return lookups;
}

PasswdLookup lookup_by_uid(std::uint32_t uid) {
    Remembered& lookups = remembered();
    const std::lock_guard guard(lookups.lock);
    if (const auto found = lookups.by_uid.find(uid); found != lookups.by_uid.end())
        return found->second;
    auto result =
        lookup_passwd([uid](passwd* record, char* buffer, std::size_t size, passwd** out) {
            return getpwuid_r(static_cast<uid_t>(uid), record, buffer, size, out);
        });
    return lookups.by_uid.emplace(uid, std::move(result)).first->second;
}

// `name` must hold no NUL byte: the C string would silently end there and
// name another account.
PasswdLookup lookup_by_name(std::string_view name) {
    Remembered& lookups = remembered();
    const std::lock_guard guard(lookups.lock);
    if (const auto found = lookups.by_name.find(name); found != lookups.by_name.end())
        return found->second;
    std::string key(name);
    auto result =
        lookup_passwd([&key](passwd* record, char* buffer, std::size_t size, passwd** out) {
            return getpwnam_r(key.c_str(), record, buffer, size, out);
        });
    return lookups.by_name.emplace(std::move(key), std::move(result)).first->second;
}

// Fields in another encoding are not converted: the caller gets nothing.
std::optional<std::string> utf8_field(const std::optional<std::string>& field) {
    if (!field || !utf8::is_valid(*field)) return std::nullopt;
    return field;
}

// The field of a found record; nothing for a missing account or a failure.
std::optional<std::string> field_of(const PasswdLookup& found,
                                    std::optional<std::string> Account::* field) {
    if (!found || !*found) return std::nullopt;
    return utf8_field((**found).*field);
}

}  // namespace

std::optional<std::string> user_name_by_uid(std::uint32_t uid) {
    return field_of(lookup_by_uid(uid), &Account::name);
}

std::optional<std::string> home_dir_by_uid(std::uint32_t uid) {
    return field_of(lookup_by_uid(uid), &Account::dir);
}

std::optional<std::string> home_dir_by_name(std::string_view name) {
    if (text::has_nul(name)) return std::nullopt;
    return field_of(lookup_by_name(name), &Account::dir);
}

std::expected<std::uint32_t, CoreError> uid_by_name(std::string_view name) {
    if (text::has_nul(name)) return std::unexpected(CoreError::user_not_found(std::string(name)));
    const PasswdLookup found = lookup_by_name(name);
    if (!found) return std::unexpected(CoreError::user_lookup(std::string(name), found.error()));
    if (!*found) return std::unexpected(CoreError::user_not_found(std::string(name)));
    return (*found)->uid;
}

void forget_account_lookups() {
    Remembered& lookups = remembered();
    const std::lock_guard guard(lookups.lock);
    lookups.by_uid.clear();
    lookups.by_name.clear();
}

}  // namespace pellwick::core
