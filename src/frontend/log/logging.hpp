#pragma once

#include <string_view>

#include "support/log.hpp"

namespace pellwick::frontend {

// The environment variable holding the log filter; the front end passes its
// value (getenv) to init_logging.
inline constexpr char LOG_FILTER_ENV[] = "MORVANE_PELLWICK_LOG";

// The log, and the lock file its writers take turns by.
struct LogPaths {
    std::string_view log;
    std::string_view lock;
};

// Chooses the filter, opens the log for appending, and its lock, and
// installs the process-wide logger for as long as the answer lives. A log that cannot be
// opened leaves the logger without output, silently. Aborts, after a message
// on stderr, when a logger is installed already.
log::Installed init_logging(const LogPaths& paths, const char* filter_env);

}  // namespace pellwick::frontend
