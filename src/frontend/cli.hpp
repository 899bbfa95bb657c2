#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace pellwick::frontend {

// The request as given on the command line.
struct Cli {
    bool json = false;
    std::optional<std::uint32_t> id;
    // Kept exactly as given (the empty text included); the request flow
    // decides what it means.
    std::optional<std::string> notify_user;
};

// The run ends here: the caller writes `out` to standard output and `err` to
// standard error, then exits with `status` (0 for help and version, 2 for a
// malformed command line).
struct CliExit {
    std::string out;
    std::string err;
    int status = 0;
};

// `args[0]` is the program path; its last component names the program in the
// usage line. `colour` styles the error report (meant for a terminal on
// standard error); the text stays the same apart from the escape sequences.
std::variant<Cli, CliExit> parse_command_line(std::span<const std::string_view> args, bool colour);

}  // namespace pellwick::frontend
