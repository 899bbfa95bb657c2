#pragma once

#include <dirent.h>

#include <memory>

namespace pellwick::fd_io {

// Closes a directory stream, and with it the descriptor it was opened on.
struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns one directory stream and closes it on every path.
using DirStream = std::unique_ptr<DIR, CloseDir>;

}  // namespace pellwick::fd_io
