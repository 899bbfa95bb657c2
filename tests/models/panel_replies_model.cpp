#include "models/panel_replies_model.hpp"

#include <algorithm>

#include "models/json_reader.hpp"
#include "support/utf8.hpp"

namespace pellwick::models {
namespace {

// The members the lookup's shape reads: "users" of the reply's record (level
// 1) and "reseller" of each user's record (level 3). Every other member of
// those records is only checked for its syntax; at any other level, a
// record does not fit the shape whatever it holds.
bool in_lookup_shape(std::size_t level, std::string_view name) {
    if (level == 1) return name == "users";
    if (level == 3) return name == "reseller";
    return true;
}

// The field of a record of the single field `name`: an object with exactly
// one member of that name, or an array of exactly one element.
const JsonValue* field_of(const JsonValue& record, std::string_view name) {
    if (const JsonValue::Array* elements = record.as_array())
        return elements->size() == 1 ? &elements->front() : nullptr;
    const JsonValue::Object* members = record.as_object();
    if (members == nullptr || std::ranges::count(*members, name, &JsonMember::name) != 1)
        return nullptr;
    return record.member(name);
}

}  // namespace

std::optional<LookupModel> decode_lookup_result(std::string_view text) {
    const auto tree = parse_json_kept(text, in_lookup_shape);
    if (!tree) return std::nullopt;
    const JsonValue* users = field_of(*tree, "users");
    if (users == nullptr || users->as_array() == nullptr) return std::nullopt;
    LookupModel lookup;
    for (const JsonValue& user : *users->as_array()) {
        const JsonValue* reseller = field_of(user, "reseller");
        const std::string* name = reseller != nullptr ? reseller->as_string() : nullptr;
        if (name == nullptr) return std::nullopt;
        lookup.resellers.push_back(utf8::decode_lossy(*name));
    }
    return lookup;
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
