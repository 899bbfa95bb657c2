#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The control panel's JSON replies about users and administrators, read from
// the bytes as they came: the texts they give are those of the replies'
// lossy UTF-8 decoding (U+FFFD for each invalid sequence).
namespace pellwick::panel {

struct UserInfo {
    std::string reseller;
};

struct UserInfoReply {
    std::vector<UserInfo> users;
};

// The `user-info-sys` reply, keeping the resellers of its first `kept` users
// as the reply holds them (escapes decoded, invalid UTF-8 left as it came);
// the others are checked as fully but not kept. Absent when the reply does
// not have that shape.
[[nodiscard]] std::optional<UserInfoReply> read_lookup_result(std::string_view text,
                                                              std::size_t kept);

// A name a reply gives, as the reply's JSON string holds it: escapes decoded,
// invalid UTF-8 left as it came (outside output stays bytes: CONTRIBUTING.md).
// The name itself is the lossy decoding, `text()`.
struct PanelName {
    std::string bytes;
    std::string text() const;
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
