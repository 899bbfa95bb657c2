#pragma once

#include <string_view>

#include "support/log.hpp"

namespace pellwick::frontend {

// The environment variable holding the log filter; the front end passes its
// value (getenv) to init_logging.
inline constexpr char LOG_FILTER_ENV[] = "MORVANE_PELLWICK_LOG";

// Chooses the filter, opens `log_path` for appending, and `lock_path` as the
// lock its writers take turns by, and installs the process-wide logger for
// as long as the answer lives. A log that cannot be
// opened leaves the logger without output, silently. Aborts, after a message
// on stderr, when a logger is installed already.
log::Installed init_logging(std::string_view log_path, std::string_view lock_path,
                            const char* filter_env);

}  // namespace pellwick::frontend
