#include "policy/configs_reader_reply.hpp"

#include <string>

#include "support/json_scanner.hpp"
#include "support/unicode.hpp"

namespace pellwick::policy {
namespace {

using json::Checks;
using json::Next;
using json::Scanner;

// One JSON value with every check, nothing of it kept but whether the
// top-level object's last "notification_allowed" member is the literal true.
[[nodiscard]] bool read_reply(Scanner& scanner, bool& allowed) {
    if (!scanner.take('{')) return scanner.check_value();
    std::string name;
    Next next = scanner.object_first();
    while (next == Next::Element) {
        name.clear();
        if (!scanner.string(&name, Checks::Full) || !scanner.colon()) return false;
        // A value that starts with 't' and passes its checks is true itself.
        if (name == "notification_allowed") allowed = scanner.next_is('t');
        // The object itself is the first level.
        if (!scanner.check_value(json::NESTING_LIMIT - 1)) return false;
        next = scanner.object_next();
    }
    return next == Next::Close;
}

}  // namespace

std::expected<bool, std::string> read_configs_reader_reply(std::string_view stdout_bytes) {
    // Read as it came, since outside output stays bytes (CONTRIBUTING.md);
    // fault positions still count the bytes of its lossy decoding, trimmed.
    Scanner scanner(unicode::trim_undecoded(stdout_bytes), json::Columns::Decoded);
    bool allowed = false;
    if (!read_reply(scanner, allowed) || !scanner.finish()) {
        return std::unexpected("failed to parse configs_reader output: " +
                               json::to_text(scanner.fault()));
    }
    return allowed;
}

}  // namespace pellwick::policy
