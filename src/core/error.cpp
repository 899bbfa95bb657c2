#include "core/error.hpp"

#include <string>
#include <utility>

#include "support/system_error.hpp"

namespace pellwick::core {

CoreError CoreError::configuration(std::string text) {
    return {error_kind::Configuration{std::move(text)}};
}
CoreError CoreError::database(std::string text) {
    return {error_kind::Database{std::move(text)}};
}
CoreError CoreError::io(int errnum) {
    return {error_kind::Io{errnum}};
}
CoreError CoreError::parse(std::string text) {
    return {error_kind::Parse{std::move(text)}};
}
CoreError CoreError::plugin(std::string plugin, std::string reason) {
    return {error_kind::Plugin{.plugin = std::move(plugin), .reason = std::move(reason)}};
}
CoreError CoreError::plugin_timeout(std::string plugin, std::uint64_t seconds) {
    return {error_kind::PluginTimeout{.plugin = std::move(plugin), .seconds = seconds}};
}
CoreError CoreError::plugin_schema(std::string plugin, std::string reason) {
    return {error_kind::PluginSchema{.plugin = std::move(plugin), .reason = std::move(reason)}};
}
CoreError CoreError::unsupported_version(std::uint32_t version) {
    return {error_kind::UnsupportedVersion{version}};
}
CoreError CoreError::user_not_found(std::string user) {
    return {error_kind::UserNotFound{std::move(user)}};
}
CoreError CoreError::user_lookup(std::string user, std::int32_t errnum) {
    return {error_kind::UserLookup{.user = std::move(user), .errnum = errnum}};
}
CoreError CoreError::chart(std::string text) {
    return {error_kind::Chart{std::move(text)}};
}
CoreError CoreError::migration(std::string text) {
    return {error_kind::Migration{std::move(text)}};
}

namespace {

// std::visit needs an overload for every alternative, so a kind added to the variant without one
// here does not compile.
struct Render {
    std::string operator()(const error_kind::Configuration& e) const {
        return "Configuration error: " + e.text;
    }
    std::string operator()(const error_kind::Database& e) const {
        return "Database error: " + e.text;
    }
    // Only the number is stored; sys::error_text supplies the words when the error is rendered.
    std::string operator()(const error_kind::Io& e) const {
        return "IO error: " + sys::error_text(e.errnum);
    }
    std::string operator()(const error_kind::Parse& e) const { return "Parse error: " + e.text; }
    std::string operator()(const error_kind::Plugin& e) const {
        return "Plugin error: " + e.plugin + ": " + e.reason;
    }
    // For example, plugin "a" with 30 seconds gives "Plugin timeout: a exceeded 30s".
    std::string operator()(const error_kind::PluginTimeout& e) const {
        return "Plugin timeout: " + e.plugin + " exceeded " + std::to_string(e.seconds) + "s";
    }
    std::string operator()(const error_kind::PluginSchema& e) const {
        return "Plugin " + e.plugin + " hit DB schema error: " + e.reason;
    }
    std::string operator()(const error_kind::UnsupportedVersion& e) const {
        return "ZUN version " + std::to_string(e.version) + " not supported";
    }
    std::string operator()(const error_kind::UserNotFound& e) const {
        return "User not found: " + e.user;
    }
    // Unlike Io, this prints the bare number: user "ann" with 5 gives "User lookup failed for ann:
    // errno 5".
    std::string operator()(const error_kind::UserLookup& e) const {
        return "User lookup failed for " + e.user + ": errno " + std::to_string(e.errnum);
    }
    std::string operator()(const error_kind::Chart& e) const { return "Chart error: " + e.text; }
    std::string operator()(const error_kind::Migration& e) const {
        return "Migration error: " + e.text;
    }
};

}  // namespace

std::string to_text(const CoreError& error) {
    return std::visit(Render{}, error.kind);
}

}  // namespace pellwick::core
