#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "support/unique_fd.hpp"

// Descriptor I/O shared by every part of the program that opens or reads.
namespace pellwick::fd_io {

// open(2) or openat(2) relative to `dir_fd` (AT_FDCWD for plain paths),
// always close-on-exec, retried after an interruption. The error is errno;
// a name holding a NUL byte is refused with EINVAL, as the system would cut
// it short.
[[nodiscard]] std::expected<UniqueFd, int> open_at(int dir_fd, std::string_view name, int flags,
                                                   mode_t mode = 0);

// The descriptor of a file open_regular_file found to be a regular file.
struct RegularFile {
    UniqueFd fd;
};

// Opens `path` (relative to the working directory) with `flags`, refusing
// anything that is not a regular file before it is read or written: the open
// is made with O_NONBLOCK, so that a FIFO at the path cannot hold it until a
// peer comes, and O_NONBLOCK is cleared again for ordinary blocking I/O on
// the file. The error is errno, or EINVAL for a file that is not regular.
[[nodiscard]] std::expected<RegularFile, int> open_regular_file(std::string_view path, int flags,
                                                                mode_t mode = 0);

// Writes all of `text` to `fd`, resuming after interruptions and partial
// writes. The error is the error number of the write that failed; a write
// that takes nothing at all fails with EIO rather than being retried forever.
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view text);

// One read(2) into `buffer`, resumed after an interruption: the bytes read
// (0 at end of file), or the error number. Async-signal-safe.
[[nodiscard]] std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer);

// Reads until end of file, retrying after interruptions. Only for files whose
// size is known to be small: nothing bounds what it keeps. The error is errno;
// what was read before it is dropped.
[[nodiscard]] std::expected<std::string, int> read_to_end(int fd);

}  // namespace pellwick::fd_io
