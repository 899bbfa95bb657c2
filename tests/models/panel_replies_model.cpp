/*
 * Decodes a whole panel reply for the tests to compare with, giving nullopt for a wrong shape and
 * U+FFFD for invalid bytes in names.
 */
#include "models/panel_replies_model.hpp"

#include <limits>

#include "models/json_reader.hpp"
#include "support/utf8.hpp"

namespace pellwick::models {

std::optional<panel::UserInfoReply> decode_lookup_result(std::string_view text) {
    // The largest size_t as the bound, so no real reply can reach it.
    auto reply = panel::read_lookup_result(text, std::numeric_limits<std::size_t>::max());
    if (!reply) return std::nullopt;
    for (panel::UserInfo& user : reply->users)
        user.reseller = utf8::decode_lossy(user.reseller);
    return reply;
}

std::optional<std::vector<std::string>> decode_admin_list(std::string_view text) {
    const auto tree = parse_json(text);
    if (!tree || !tree->as_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const JsonValue& element : *tree->as_array()) {
        const std::string* name = element.as_string();
        // One element that is not a string rejects the whole list: `["admin",1]` gives nullopt,
        // not `admin` alone.
        if (name == nullptr) return std::nullopt;
        names.push_back(utf8::decode_lossy(*name));
    }
    return names;
}

}  // namespace pellwick::models
