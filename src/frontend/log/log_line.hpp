#pragma once

#include <chrono>
#include <string>

#include "support/log.hpp"

namespace pellwick::frontend {

// "2025-03-01T10:20:30.123456Z", or "<unknown time>" outside years 0000-9999.
std::string format_log_time(std::chrono::sys_time<std::chrono::microseconds> time);

// One complete log line, newline included:
// "2025-03-01T10:20:30.123456Z  INFO processing request uid=1000".
std::string format_log_line(std::chrono::system_clock::time_point time, const log::Event& event);

}  // namespace pellwick::frontend
