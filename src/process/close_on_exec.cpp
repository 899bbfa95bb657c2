#include "process/close_on_exec.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <utility>

#include "support/dir_stream.hpp"
#include "support/procfs.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::process {
namespace {

// close_range's flag (Linux 5.11), named here: older kernel headers lack it.
constexpr unsigned CLOSE_RANGE_CLOEXEC_FLAG = 1U << 2;

// A descriptor closed since the listing was read needs nothing.
[[nodiscard]] std::expected<void, int> mark(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return errno == EBADF ? std::expected<void, int>{} : std::unexpected(errno);
    if ((flags & FD_CLOEXEC) != 0) return {};
    if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0 && errno != EBADF)
        return std::unexpected(errno);
    return {};
}

[[nodiscard]] bool close_range_marks_all() {
#ifdef SYS_close_range
    // ENOSYS before Linux 5.9, EINVAL for the flag before 5.11, EPERM from a
    // filter: the walk then does it.
    return ::syscall(SYS_close_range, STDERR_FILENO + 1U, ~0U, CLOSE_RANGE_CLOEXEC_FLAG) == 0;
#else
    return false;
#endif
}

}  // namespace

std::expected<void, int> mark_listed_close_on_exec(std::string_view fd_dir) {
    const std::string path(fd_dir);
    fd_io::UniqueFd dir_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return std::unexpected(errno);
    const auto on_procfs = fd_io::is_on_procfs(dir_fd.get());
    if (!on_procfs) return std::unexpected(on_procfs.error());
    if (!*on_procfs) return std::unexpected(ENOTSUP);
    const auto stream = fd_io::open_dir_stream(std::move(dir_fd));
    if (!stream) return std::unexpected(stream.error());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream->get());
        if (entry == nullptr) {
            // A listing cut short could miss a descriptor: nothing may start.
            if (errno != 0) return std::unexpected(errno);
            return {};
        }
        const std::string_view name(entry->d_name);
        int fd = -1;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (error != std::errc{} || end != name.data() + name.size()) continue;  // "." and ".."
        if (fd <= STDERR_FILENO) continue;
        if (const auto marked = mark(fd); !marked) return std::unexpected(marked.error());
    }
}

std::expected<void, int> mark_above_standard_close_on_exec(std::string_view fd_dir) {
    if (close_range_marks_all()) return {};
    return mark_listed_close_on_exec(fd_dir);
}

}  // namespace pellwick::process
