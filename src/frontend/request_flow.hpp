#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/cli.hpp"

namespace pellwick::frontend {

// Every path the request touches on the host.
struct HostPaths {
    std::string_view proc;
    std::string_view helper;
    std::string_view configs_reader;
    std::string_view admin_config;
    std::string_view reseller_config_dir;
    std::string_view enter_user;
    std::string_view enter;
};

inline constexpr std::string_view ONLY_JSON_MESSAGE = "Only JSON mode supported for now";
inline constexpr std::string_view SPECIFY_ID_MESSAGE = "Please, specify user id via --id option";

// The one line a request is answered with, and the program's exit status
// with it: 0 for a JSON answer (a failure included), 255 for one of the two
// plain-text messages.
struct Outcome {
    std::string line;
    int exit_status = 0;
};

// Serves one parsed request made by the process with real user id
// `real_uid` and answers the one line to write: a JSON answer or one of the
// two plain-text messages. Whether the caller is the host's root is decided
// here, once, from the namespace check under `host.proc`. Each outside
// program the request runs may take `child_time_limit`.
[[nodiscard]] Outcome handle_request(const Cli& cli, std::uint32_t real_uid, const HostPaths& host,
                                     std::chrono::milliseconds child_time_limit);

}  // namespace pellwick::frontend
