#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace pellwick {

// No program this one runs for an answer has any reason to take longer.
inline constexpr std::chrono::milliseconds CAPTURE_TIME_LIMIT = std::chrono::seconds(30);

struct CapturedRun {
    int wait_status = 0;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, bytes as written
};

// Exited normally with code 0.
bool succeeded(const CapturedRun& run);

// Runs `program` (an absolute path, no shell) with `args` unchanged, standard
// input the null device, both outputs captured. A child still running after
// `limit` is killed with SIGKILL: its run reads as ended by that signal.
// The error is the errno that prevented the start (or, rarely, the
// collection of the child's status).
std::expected<CapturedRun, int> run_captured(std::string_view program,
                                             std::span<const std::string> args,
                                             std::chrono::milliseconds limit = CAPTURE_TIME_LIMIT);

}  // namespace pellwick
