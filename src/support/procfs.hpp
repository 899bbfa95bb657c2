#pragma once

#include <expected>

namespace pellwick::fd_io {

// Whether the file open at `fd` lies on procfs, as the kernel reports the
// file system's type; the error is errno. One fstatfs(2), nothing else, so
// async-signal-safe.
[[nodiscard]] std::expected<bool, int> is_on_procfs(int fd);

}  // namespace pellwick::fd_io
