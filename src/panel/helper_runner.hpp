#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace pellwick::panel {

// Runs the control-panel helper at `helper_path` with `args`, standard input
// inherited, under `limit`. Gives its standard output, which must be UTF-8,
// exactly as written; or a one-line failure text naming the spawn, the wait,
// the timeout, a failed exit (with an excerpt of its standard error) or the
// encoding.
[[nodiscard]] std::expected<std::string, std::string> run_helper(std::string_view helper_path,
                                                                 std::span<const std::string> args,
                                                                 std::chrono::milliseconds limit);

}  // namespace pellwick::panel
