#pragma once

#include <signal.h>

#include <string>

namespace pellwick::process {

// The wait status of a child ended by SIGKILL.
inline constexpr int KILLED_STATUS = SIGKILL;

// The program exited normally, with code 0.
[[nodiscard]] bool exited_with_zero(int status);

// A wait status in words: "exit status: 1", "signal: 15 (SIGTERM)",
// "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_wait_status(int status);

}  // namespace pellwick::process
