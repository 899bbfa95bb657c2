#pragma once

#include <dirent.h>

#include <expected>
#include <memory>
#include <tuple>

#include "support/unique_fd.hpp"

namespace pellwick::fd_io {

// Closes a directory stream, and with it the descriptor it was opened on.
struct CloseDir {
    void operator()(DIR* dir) const {
        // Only ever read through: a failed close loses nothing.
        std::ignore = ::closedir(dir);
    }
};

// Owns one directory stream and closes it on every path.
using DirStream = std::unique_ptr<DIR, CloseDir>;

// A stream reading the directory open at `dir` (fdopendir), which owns the
// descriptor from then on; where none can be made, `dir` is closed and the
// error is errno.
[[nodiscard]] std::expected<DirStream, int> open_dir_stream(UniqueFd dir);

}  // namespace pellwick::fd_io
