/*
 * Wraps the POSIX open, read and write calls so that an interrupted call is retried and a failure
 * comes back as an errno value in std::expected. open_regular_file builds on open_at, and
 * read_to_end builds on read_some. An opened descriptor sits in a UniqueFd from the moment open_at
 * succeeds, so the later checks can return early without closing it by hand.
 */
#include "support/fd_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/text.hpp"

namespace pellwick::fd_io {

std::expected<UniqueFd, int> open_at(int dir_fd, std::string_view name, int flags, mode_t mode) {
    if (text::has_nul(name)) return std::unexpected(EINVAL);
    const std::string path(name);
    int fd = -1;
    do {
        fd = ::openat(dir_fd, path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

std::expected<RegularFile, int> open_regular_file(std::string_view path, int flags, mode_t mode) {
    auto fd = open_at(AT_FDCWD, path, flags | O_NONBLOCK, mode);
    if (!fd) return std::unexpected(fd.error());
    struct stat info{};
    if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
    if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is taken out.
    const int status_flags = ::fcntl(fd->get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd->get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return std::unexpected(errno);
    return RegularFile{.fd = std::move(*fd)};
}

std::expected<void, int> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return std::unexpected(EIO);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

std::expected<std::string, int> read_to_end(int fd) {
    constexpr std::size_t FIRST_BUFFER = 4096;
    std::string content;
    content.resize(FIRST_BUFFER);
    std::size_t used = 0;
    for (;;) {
        // Growing before the read keeps the span from being empty: a read of zero bytes returns 0,
        // which would pass for end of file. With 4096 bytes used of 4096, the buffer becomes 8192.
        if (used == content.size()) content.resize(content.size() * 2);
        const auto got = read_some(fd, std::span(content).subspan(used));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        used += *got;
    }
    content.resize(used);
    return content;
}

}  // namespace pellwick::fd_io
