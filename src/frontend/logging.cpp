#include "frontend/logging.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "frontend/log_file.hpp"
#include "frontend/log_filter.hpp"
#include "frontend/log_line.hpp"
#include "support/fd_io.hpp"
#include "support/log.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::frontend {
namespace {

// How long one log line waits for another run's hold on the log. A run holds
// it for one write and, rarely, a repair of a line the file took in part; a
// holder that never lets go costs a run this wait once.
constexpr std::chrono::milliseconds LOG_LOCK_WAIT = std::chrono::seconds(2);

struct LogFile {
    fd_io::UniqueFd fd;
    std::mutex lock;
    LogLock shared{.wait = LOG_LOCK_WAIT};
};

// A failed write loses only this event.
void write_line(LogFile& file, const log::Event& event) {
    const std::string line = format_log_line(std::chrono::system_clock::now(), event);
    const std::lock_guard guard(file.lock);
    std::ignore = append_line(file.fd.get(), line, file.shared);
}

}  // namespace

void init_logging(std::string_view log_path, const char* filter_env) {
    auto filter = std::make_shared<const Filter>(filter_from_env(filter_env));

    log::Logger logger;
    logger.enabled = [filter](log::Level level, std::string_view target) {
        return allows(*filter, level, target);
    };

    fd_io::UniqueFd fd = open_log_file(log_path);
    if (fd) {
        auto file = std::make_shared<LogFile>();
        file->fd = std::move(fd);
        logger.write = [file](const log::Event& event) { write_line(*file, event); };
    }

    if (!log::install(std::move(logger))) {
        static constexpr std::string_view MESSAGE = "failed to set global default subscriber\n";
        // About to abort: a lost message changes nothing.
        std::ignore = fd_io::write_all(STDERR_FILENO, MESSAGE);
        std::abort();
    }
}

}  // namespace pellwick::frontend
