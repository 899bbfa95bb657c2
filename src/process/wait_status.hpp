#pragma once

#include <string>

namespace pellwick::process {

// A wait status in words: "exit status: 1", "signal: 15 (SIGTERM)",
// "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_wait_status(int status);

}  // namespace pellwick::process
