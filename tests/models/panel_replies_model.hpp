#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The control panel's replies decoded whole, every kept text as its lossy
// UTF-8 decoding: the reference the program's readers, which keep only what
// they need, are held to.
namespace pellwick::models {

// The `user-info-sys` reply: the reseller of every user, in order.
struct LookupModel {
    std::vector<std::string> resellers;
    bool operator==(const LookupModel&) const = default;
};

// Absent when the reply does not have that shape: a record of the single
// field "users" (an object naming it exactly once, or an array holding just
// it), an array of user records of the single field "reseller", a string.
// The other members of the records are checked for their syntax only.
[[nodiscard]] std::optional<LookupModel> decode_lookup_result(std::string_view text);

// The `admins` reply: an array of names; absent when it is anything else.
[[nodiscard]] std::optional<std::vector<std::string>> decode_admin_list(std::string_view text);

}  // namespace pellwick::models
