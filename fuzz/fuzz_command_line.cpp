// The command line: arguments are the input split at NUL bytes; the first
// byte chooses colour. Never crashes; every way out is a known status.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "check.hpp"
#include "frontend/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool colour = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> args;
    while (true) {
        const std::size_t nul = rest.find('\0');
        args.push_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    const auto result = pellwick::frontend::parse_command_line(args, colour);
    if (const auto* exit = std::get_if<pellwick::frontend::CliExit>(&result)) {
        FUZZ_CHECK(exit->status == 0 || exit->status == 2);
        if (exit->status == 2) FUZZ_CHECK(!exit->err.empty());
    }
    return 0;
}
