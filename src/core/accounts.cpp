#include "core/accounts.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/utf8.hpp"

namespace pellwick::core {
namespace {

// What a lookup found: the value taken from the record, nothing when there is
// no such account, or the error number the lookup call returned.
template <typename T>
using LookupResult = std::expected<std::optional<T>, int>;

// Runs `call(record, buffer, size, result)` with a zero-filled buffer that
// doubles on ERANGE up to the ceiling, and hands a found record to `take`
// while the buffer its strings point into is still alive.
template <typename Call, typename Take>
auto lookup_passwd(Call call, Take take) -> LookupResult<decltype(take(passwd{}))> {
    for (std::size_t size = PASSWD_BUFFER_INITIAL;; size *= 2) {
        std::vector<char> buffer(size);
        passwd record{};
        passwd* result = nullptr;
        // The return value is the error number; errno is not consulted.
        const int rc = call(&record, buffer.data(), buffer.size(), &result);
        if (rc == 0) {
            if (result == nullptr) {
                return std::nullopt;
            }
            return take(*result);
        }
        if (rc != ERANGE || size >= PASSWD_BUFFER_MAX) {
            return std::unexpected(rc);
        }
    }
}

template <typename Take>
auto lookup_by_uid(std::uint32_t uid, Take take) {
    return lookup_passwd(
        [uid](passwd* record, char* buffer, std::size_t size, passwd** result) {
            return getpwuid_r(static_cast<uid_t>(uid), record, buffer, size, result);
        },
        take);
}

// `name` must hold no NUL byte: the C string would silently end there and
// name another account.
template <typename Take>
auto lookup_by_name(const std::string& name, Take take) {
    return lookup_passwd(
        [&name](passwd* record, char* buffer, std::size_t size, passwd** result) {
            return getpwnam_r(name.c_str(), record, buffer, size, result);
        },
        take);
}

bool contains_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Fields in another encoding are not converted: the caller gets nothing.
std::optional<std::string> utf8_field(const char* field) {
    if (field == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(field);
    if (!utf8::is_valid(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> flatten(const LookupResult<std::optional<std::string>>& found) {
    if (!found || !*found) {
        return std::nullopt;
    }
    return **found;
}

std::optional<std::string> name_field(const passwd& record) {
    return utf8_field(record.pw_name);
}
std::optional<std::string> dir_field(const passwd& record) {
    return utf8_field(record.pw_dir);
}

}  // namespace

std::optional<std::string> user_name_by_uid(std::uint32_t uid) {
    return flatten(lookup_by_uid(uid, name_field));
}

std::optional<std::string> home_dir_by_uid(std::uint32_t uid) {
    return flatten(lookup_by_uid(uid, dir_field));
}

std::optional<std::string> home_dir_by_name(std::string_view name) {
    if (contains_nul(name)) {
        return std::nullopt;
    }
    return flatten(lookup_by_name(std::string(name), dir_field));
}

std::expected<std::uint32_t, CoreError> uid_by_name(std::string_view name) {
    if (contains_nul(name)) {
        return std::unexpected(CoreError::user_not_found(std::string(name)));
    }
    const auto found = lookup_by_name(std::string(name), [](const passwd& record) {
        return static_cast<std::uint32_t>(record.pw_uid);
    });
    if (!found) {
        return std::unexpected(CoreError::user_lookup(std::string(name), found.error()));
    }
    if (!*found) {
        return std::unexpected(CoreError::user_not_found(std::string(name)));
    }
    return **found;
}

}  // namespace pellwick::core
