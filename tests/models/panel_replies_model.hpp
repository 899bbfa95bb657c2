#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_replies.hpp"

// The control panel's replies decoded whole, every kept text as its lossy
// UTF-8 decoding: the reference the program's readers, which keep only what
// they need, are held to.
namespace pellwick::models {

// The `user-info-sys` reply with every user's reseller; absent when it does
// not have that shape.
[[nodiscard]] std::optional<panel::UserInfoReply> decode_lookup_result(std::string_view text);

// The `admins` reply: an array of names; absent when it is anything else.
[[nodiscard]] std::optional<std::vector<std::string>> decode_admin_list(std::string_view text);

}  // namespace pellwick::models
