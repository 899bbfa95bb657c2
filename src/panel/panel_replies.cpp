#include "panel/panel_replies.hpp"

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

// A text field: a JSON string, with every check, kept as the reply holds it.
// Escapes add only whole characters, so decoding the text later gives what
// it would hold had the reply been decoded first. `out` receives it when not
// null.
[[nodiscard]] bool read_text(Scanner& scanner, std::string* out) {
    return scanner.next_is('"') && scanner.string(out, Checks::Full);
}

// A JSON array whose every element `read_element` accepts.
template <typename ReadElement>
[[nodiscard]] bool read_list(Scanner& scanner, ReadElement read_element) {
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
[[nodiscard]] bool read_record_of_one_field(Scanner& scanner, std::string_view name,
                                            ReadField read_field) {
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

// The `user-info-sys` reply's first user's reseller, as the reply holds it
// (empty when it lists no user); the other users are checked as fully, but
// not kept. Absent when the reply does not have that shape.
[[nodiscard]] std::optional<std::string> first_reseller(std::string_view text) {
    std::string reseller;
    bool first = true;
    const auto read_user = [&reseller, &first](Scanner& scanner) {
        std::string* kept = first ? &reseller : nullptr;
        first = false;
        return read_record_of_one_field(scanner, "reseller",
                                        [kept](Scanner& field) { return read_text(field, kept); });
    };
    const auto read_users = [&read_user](Scanner& scanner) {
        return read_list(scanner, read_user);
    };
    Scanner scanner(text);
    if (!read_record_of_one_field(scanner, "users", read_users) || !scanner.finish())
        return std::nullopt;
    return reseller;
}

}  // namespace

std::string PanelName::text() const {
    return utf8::decode_lossy(bytes);
}

PanelName reseller_from_reply(std::string_view text) {
    // The policy treats "root" like a user who belongs to an administrator.
    std::optional<std::string> reseller = first_reseller(text);
    if (!reseller || reseller->empty()) return {.bytes = "root"};
    return {.bytes = std::move(*reseller)};
}

std::optional<bool> admins_include(std::string_view text, const PanelName& name) {
    bool found = false;
    std::string element;  // one name at a time, its buffer reused
    Scanner scanner(text);
    const auto read_name = [&](Scanner& at) {
        element.clear();
        if (!read_text(at, &element)) return false;
        found = found || utf8::lossy_equal(element, name.bytes);
        return true;
    };
    if (!read_list(scanner, read_name) || !scanner.finish()) return std::nullopt;
    return found;
}

}  // namespace pellwick::panel
