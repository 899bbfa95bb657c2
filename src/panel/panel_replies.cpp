#include "panel/panel_replies.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "support/json_scanner.hpp"
#include "support/utf8.hpp"

namespace pellwick::panel {
namespace {

using json::Checks;
using json::Next;
using json::Scanner;

// The replies are read as they came, in their expected shape; any member
// that is not part of the shape is skipped for its syntax only. Outside
// output stays bytes (CONTRIBUTING.md): U+FFFD replaces invalid UTF-8 only in
// the texts that are kept.

// Whether a kept text is decoded, or left as the reply holds it.
enum class Kept : std::uint8_t { Decoded, AsItCame };

// A text field: a JSON string, with every check. `out` receives it when not
// null.
bool read_text(Scanner& scanner, std::string* out, Kept kept = Kept::Decoded) {
    if (!scanner.next_is('"') || !scanner.string(out, Checks::Full)) return false;
    // Escapes add only whole characters, so decoding the text gives what it
    // would hold had the reply been decoded first.
    if (out != nullptr && kept == Kept::Decoded && !utf8::is_valid(*out))
        *out = utf8::decode_lossy(*out);
    return true;
}

// A JSON array whose every element `read_element` accepts.
template <typename ReadElement>
bool read_list(Scanner& scanner, ReadElement read_element) {
    if (!scanner.take('[')) return false;
    Next next = scanner.array_first();
    while (next == Next::Element) {
        if (!read_element(scanner)) return false;
        next = scanner.array_next();
    }
    return next == Next::Close;
}

// A record of the single field `name`: an object naming it exactly once
// (other members are skipped), or an array holding just that field.
template <typename ReadField>
bool read_record_of_one_field(Scanner& scanner, std::string_view name, ReadField read_field) {
    if (scanner.take('[')) {
        return scanner.array_first() == Next::Element && read_field(scanner) &&
               scanner.array_next() == Next::Close;
    }
    if (!scanner.take('{')) return false;
    bool seen = false;
    std::string key;
    Next next = scanner.object_first();
    while (next == Next::Element) {
        key.clear();
        if (!scanner.string(&key, Checks::Full) || !scanner.colon()) return false;
        if (key == name) {
            if (seen || !read_field(scanner)) return false;
            seen = true;
        } else if (!scanner.skip_value()) {
            return false;
        }
        next = scanner.object_next();
    }
    return next == Next::Close && seen;
}

// Reads a `user-info-sys` reply, keeping the resellers of its first `kept`
// users; the others are checked as fully but not kept.
bool read_lookup_result(std::string_view text, std::size_t kept, Kept form, UserInfoReply& result) {
    std::size_t seen = 0;
    const auto read_user = [&result, &seen, kept, form](Scanner& scanner) {
        UserInfo* user = seen++ < kept ? &result.users.emplace_back() : nullptr;
        return read_record_of_one_field(scanner, "reseller", [user, form](Scanner& field) {
            return read_text(field, user != nullptr ? &user->reseller : nullptr, form);
        });
    };
    const auto read_users = [&read_user](Scanner& scanner) {
        return read_list(scanner, read_user);
    };
    Scanner scanner(text);
    return read_record_of_one_field(scanner, "users", read_users) && scanner.finish();
}

}  // namespace

std::optional<UserInfoReply> decode_lookup_result(std::string_view text) {
    UserInfoReply result;
    if (!read_lookup_result(text, std::numeric_limits<std::size_t>::max(), Kept::Decoded, result))
        return std::nullopt;
    return result;
}

std::optional<std::vector<std::string>> decode_admin_list(std::string_view text) {
    std::vector<std::string> names;
    Scanner scanner(text);
    const auto read_name = [&names](Scanner& element) {
        return read_text(element, &names.emplace_back());
    };
    if (!read_list(scanner, read_name) || !scanner.finish()) return std::nullopt;
    return names;
}

std::string PanelName::text() const {
    return utf8::decode_lossy(bytes);
}

PanelName reseller_from_reply(std::string_view text) {
    // The policy treats "root" like a user who belongs to an administrator.
    // Only the first user counts: the others are not kept.
    UserInfoReply result;
    if (!read_lookup_result(text, 1, Kept::AsItCame, result) || result.users.empty() ||
        result.users.front().reseller.empty()) {
        return {.bytes = "root"};
    }
    return {.bytes = std::move(result.users.front().reseller)};
}

std::optional<bool> admins_include(std::string_view text, const PanelName& name) {
    bool found = false;
    std::string element;  // one name at a time, its buffer reused
    Scanner scanner(text);
    const auto read_name = [&](Scanner& at) {
        element.clear();
        if (!read_text(at, &element, Kept::AsItCame)) return false;
        found = found || utf8::lossy_equal(element, name.bytes);
        return true;
    };
    if (!read_list(scanner, read_name) || !scanner.finish()) return std::nullopt;
    return found;
}

}  // namespace pellwick::panel
