#include "panel/panel_replies.hpp"

#include <utility>

#include "support/json_scanner.hpp"

namespace pellwick::panel {
namespace {

using json::Checks;
using json::Scanner;
using json::Step;

// The replies are read straight from the text in their expected shape; any
// member that is not part of the shape is skipped for its syntax only.

// A text field: a JSON string, with every check.
bool read_text(Scanner& scanner, std::string& out) {
    return scanner.next_is('"') && scanner.string(&out, Checks::Full);
}

// A JSON array whose every element `read_element` accepts.
template <typename ReadElement>
bool read_list(Scanner& scanner, ReadElement read_element) {
    if (!scanner.take('[')) return false;
    Step step = scanner.array_first();
    while (step == Step::Element) {
        if (!read_element(scanner)) return false;
        step = scanner.array_next();
    }
    return step == Step::Close;
}

// A record of the single field `name`: an object naming it exactly once
// (other members are skipped), or an array holding just that field.
template <typename ReadField>
bool read_record_of_one_field(Scanner& scanner, std::string_view name, ReadField read_field) {
    if (scanner.take('[')) {
        return scanner.array_first() == Step::Element && read_field(scanner) &&
               scanner.array_next() == Step::Close;
    }
    if (!scanner.take('{')) return false;
    bool seen = false;
    std::string key;
    Step step = scanner.object_first();
    while (step == Step::Element) {
        key.clear();
        if (!scanner.string(&key, Checks::Full) || !scanner.colon()) return false;
        if (key == name) {
            if (seen || !read_field(scanner)) return false;
            seen = true;
        } else if (!scanner.skip_value()) {
            return false;
        }
        step = scanner.object_next();
    }
    return step == Step::Close && seen;
}

}  // namespace

std::optional<LookupResult> decode_lookup_result(std::string_view text) noexcept {
    LookupResult result;
    const auto read_user = [&result](Scanner& scanner) {
        UserInfo& user = result.users.emplace_back();
        return read_record_of_one_field(scanner, "reseller", [&user](Scanner& field) {
            return read_text(field, user.reseller);
        });
    };
    const auto read_users = [&read_user](Scanner& scanner) {
        return read_list(scanner, read_user);
    };

    Scanner scanner(text);
    if (!read_record_of_one_field(scanner, "users", read_users) || !scanner.finish()) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::vector<std::string>> decode_admin_list(std::string_view text) noexcept {
    std::vector<std::string> names;
    Scanner scanner(text);
    const auto read_name = [&names](Scanner& element) {
        return read_text(element, names.emplace_back());
    };
    if (!read_list(scanner, read_name) || !scanner.finish()) return std::nullopt;
    return names;
}

std::string reseller_from_reply(std::string_view text) {
    // The policy treats "root" like a user who belongs to an administrator.
    const auto result = decode_lookup_result(text);
    if (!result || result->users.empty() || result->users.front().reseller.empty()) return "root";
    return result->users.front().reseller;
}

}  // namespace pellwick::panel
