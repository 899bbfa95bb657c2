#pragma once

#include <optional>
#include <string>
#include <string_view>

// The control panel's JSON replies about users and administrators, read from
// the bytes as they came: the texts they give are those of the replies'
// lossy UTF-8 decoding (U+FFFD for each invalid sequence).
namespace pellwick::panel {

// A name a reply gives, as the reply's JSON string holds it: escapes decoded,
// invalid UTF-8 left as it came (outside output stays bytes: CONTRIBUTING.md).
// The name itself is the lossy decoding, `text()`.
struct PanelName {
    std::string bytes;
    [[nodiscard]] std::string text() const;
};

// The reseller a `user-info-sys` reply names: "root" when the reply does not
// decode, lists no user, or gives the first user an empty reseller.
PanelName reseller_from_reply(std::string_view text);

// Whether an `admins` reply names `name`, decided while the list is read, so
// that no list of names is built; absent when the reply is not an array of
// names (a JSON array of strings). The same answer as looking `name.text()`
// up in the lossy decoding of each name.
[[nodiscard]] std::optional<bool> admins_include(std::string_view text, const PanelName& name);

}  // namespace pellwick::panel
