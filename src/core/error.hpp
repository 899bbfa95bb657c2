#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pellwick::core {

// The kinds of failure a core operation can report. Each kind owns its texts,
// so a value can be moved on after the operation that made it is gone.
// The type and its texts are shared with the other tools built on the same
// core, so it keeps every kind and text; this program creates only
// UserNotFound and UserLookup, in the account lookup by name.
namespace error_kind {

struct Configuration {
    std::string text;
};
struct Database {
    std::string text;
};
struct Io {
    int errnum;
};
struct Parse {
    std::string text;
};
struct Plugin {
    std::string plugin;
    std::string reason;
};
struct PluginTimeout {
    std::string plugin;
    std::uint64_t seconds;
};
struct PluginSchema {
    std::string plugin;
    std::string reason;
};
struct UnsupportedVersion {
    std::uint32_t version;
};
struct UserNotFound {
    std::string user;
};
struct UserLookup {
    std::string user;
    std::int32_t errnum;
};
struct Chart {
    std::string text;
};
struct Migration {
    std::string text;
};

}  // namespace error_kind

struct CoreError {
    using Kind = std::variant<error_kind::Configuration, error_kind::Database, error_kind::Io,
                              error_kind::Parse, error_kind::Plugin, error_kind::PluginTimeout,
                              error_kind::PluginSchema, error_kind::UnsupportedVersion,
                              error_kind::UserNotFound, error_kind::UserLookup, error_kind::Chart,
                              error_kind::Migration>;

    Kind kind;

    static CoreError configuration(std::string text);
    static CoreError database(std::string text);
    static CoreError io(int errnum);
    static CoreError parse(std::string text);
    static CoreError plugin(std::string plugin, std::string reason);
    static CoreError plugin_timeout(std::string plugin, std::uint64_t seconds);
    static CoreError plugin_schema(std::string plugin, std::string reason);
    static CoreError unsupported_version(std::uint32_t version);
    static CoreError user_not_found(std::string user);
    static CoreError user_lookup(std::string user, std::int32_t errnum);
    static CoreError chart(std::string text);
    static CoreError migration(std::string text);
};

// The one-line text that reaches the log and the answer; no trailing newline.
std::string to_text(const CoreError& error);

}  // namespace pellwick::core
