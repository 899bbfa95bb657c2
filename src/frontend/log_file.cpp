#include "frontend/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <utility>

#include "support/fd_io.hpp"

namespace pellwick::frontend {
namespace {

// One write, resumed after an interruption: the bytes written, or -1.
ssize_t write_once(int fd, std::string_view text) {
    ssize_t written = 0;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    return written;
}

// Where our last append ended. The descriptor's own offset, so appends of
// other runs through their own descriptors do not move it.
off_t our_end(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

// Whether nobody has appended since our last write ended at `end`.
bool file_ends_at(int fd, off_t end) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 && info.st_size == end;
}

}  // namespace

fd_io::UniqueFd open_log_file(std::string_view path) {
    // A FIFO or a device at the path is refused, as for the settings files.
    auto file = fd_io::open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0666);
    if (!file) return {};
    return std::move(file->fd);
}

bool append_line(int fd, std::string_view line) {
    ssize_t written = write_once(fd, line);
    if (written < 0 || static_cast<std::size_t>(written) == line.size()) return written >= 0;
    // Only part of the line went in. Finish it while the file still ends
    // with our part; once another run has appended, our rest would land
    // after its line and break that one too.
    off_t end = our_end(fd);
    if (end < 0) return false;
    const off_t start = end - written;
    std::string_view rest = line.substr(static_cast<std::size_t>(written));
    while (!rest.empty() && file_ends_at(fd, end)) {
        written = write_once(fd, rest);
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
        end = our_end(fd);
        if (end < 0) return false;
    }
    if (rest.empty()) return true;
    // Cut our part off again, but only while nothing follows it: truncating
    // after another run's line would lose that line.
    if (file_ends_at(fd, end)) {
        // Should the cut fail too, there is nothing more to do for one event.
        std::ignore = ::ftruncate(fd, start);
    }
    return false;
}

}  // namespace pellwick::frontend
