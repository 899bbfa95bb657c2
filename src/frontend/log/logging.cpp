/*
 * Builds the process-wide logger from two closures and installs it. One asks the filter whether a
 * level and target pass; the other stamps an event with the current time, formats it and appends
 * it to the log file. Each closure holds a shared pointer to what it uses, so the filter and the
 * open file last as long as the closures do.
 */
#include "frontend/log/logging.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "frontend/log/log_file.hpp"
#include "frontend/log/log_filter.hpp"
#include "frontend/log/log_line.hpp"
#include "support/fd_io.hpp"
#include "support/log.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::frontend {
namespace {

// A failed write loses only this event.
void write_line(LogFile& file, const log::Event& event) {
    const std::string line = format_log_line(std::chrono::system_clock::now(), event);
    std::ignore = file.append(line);
}

}  // namespace

log::Installed init_logging(const LogPaths& paths, const char* filter_env) {
    auto filter = std::make_shared<const Filter>(filter_from_env(filter_env));

    log::Logger logger;
    logger.enabled = [filter](log::Level level, std::string_view target) {
        return allows(*filter, level, target);
    };

    if (fd_io::UniqueFd fd = open_log_file(paths.log)) {
        // The lock needs the log's descriptor, so this must run before fd is moved into LogFile,
        // which leaves fd empty.
        fd_io::UniqueFd lock = open_log_lock(paths.lock, fd.get());
        auto file = std::make_shared<LogFile>(std::move(fd), std::move(lock));
        logger.write = [file](const log::Event& event) { write_line(*file, event); };
    }

    log::Installed installed = log::install(std::move(logger));
    if (!installed) {
        static constexpr std::string_view MESSAGE = "failed to set global default subscriber\n";
        // About to abort: a lost message changes nothing.
        std::ignore = fd_io::write_all(STDERR_FILENO, MESSAGE);
        std::abort();
    }
    return installed;
}

}  // namespace pellwick::frontend
