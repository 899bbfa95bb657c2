#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace pellwick::process {

struct CapturedRun {
    int wait_status = 0;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, bytes as written
    // What a failure text says when the time limit ended the run ("timed
    // out after 30s"); empty when it did not.
    std::string time_out_note;
};

// Exited normally with code 0.
[[nodiscard]] bool succeeded(const CapturedRun& run);

// Runs `program` (an absolute path, no shell) with `args` unchanged, standard
// input the null device, both outputs captured. A child still running after
// `limit`, or one that writes more than CAPTURED_OUTPUT_LIMIT (16 MiB) to an
// output, is killed with SIGKILL: its run reads as ended by that signal.
// The error is the errno that prevented the start (or, rarely, the
// collection of the child's status).
[[nodiscard]] std::expected<CapturedRun, int> run_captured(std::string_view program,
                                                           std::span<const std::string> args,
                                                           std::chrono::milliseconds limit);

// Frees what the run kept of standard error, for a caller that does not use
// it: reading megabytes of reply then need not share memory with megabytes
// of error output.
void release_error_output(CapturedRun& run);

// One output of a run as a failure text quotes it: decoded as UTF-8 (U+FFFD
// for invalid bytes), at most utf8::EXCERPT_LIMIT (64 KiB) of it as the
// answer or the log writes it (escapes counted), and a note of how much was
// left out.
std::string failure_excerpt(std::string_view output);

// What a failure text says after its fixed prefix: `details` alone, or, when
// the time limit ended `run`, "timed out after 30s" before them.
std::string with_time_out_note(const CapturedRun& run, std::string details);

}  // namespace pellwick::process
