#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Conversions between uid, account name and home directory through the
// system account database (every source it is configured for).
namespace pellwick::core {

inline constexpr std::size_t PASSWD_BUFFER_INITIAL = 4096;

// The account database as one run sees it. Within it each key is looked up
// once: a later lookup by the same uid, or by the same name, answers from the
// record the first one found (or its failure). The answers of a run
// therefore agree with each other, and a large database is read once per
// key. A run makes one and drops it when it ends.
class Accounts {
  public:
    // Absent when there is no such account, the database fails, or the
    // field is not valid UTF-8: callers cannot tell these apart and need not.
    [[nodiscard]] std::optional<std::string> user_name_by_uid(std::uint32_t uid);
    [[nodiscard]] std::optional<std::string> home_dir_by_uid(std::uint32_t uid);
    [[nodiscard]] std::optional<std::string> home_dir_by_name(std::string_view name);

    // UserNotFound for a missing account or a name holding a NUL byte;
    // UserLookup with the lookup's error number when the database fails.
    [[nodiscard]] std::expected<std::uint32_t, CoreError> uid_by_name(std::string_view name);

  private:
    // The fields of a password record the program uses, copied out of the
    // lookup's buffer; a null field is absent.
    struct AccountRecord {
        std::optional<std::string> name;
        std::optional<std::string> dir;
        std::uint32_t uid;
    };
    // What looking up one key found: the record, nothing when there is no
    // such account, or the error number the lookup call returned.
    using PasswdLookup = std::expected<std::optional<AccountRecord>, int>;

    [[nodiscard]] const PasswdLookup& lookup_by_uid(std::uint32_t uid);
    [[nodiscard]] const PasswdLookup& lookup_by_name(std::string_view name);

    // The lookups by uid and those by name are kept apart: a record found
    // by uid need not be the one the same name finds (a name may be listed
    // twice), so each kind asks the database.
    std::map<std::uint32_t, PasswdLookup> by_uid_;
    std::map<std::string, PasswdLookup, std::less<>> by_name_;
};

}  // namespace pellwick::core
