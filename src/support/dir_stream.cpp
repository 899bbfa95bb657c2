#include "support/dir_stream.hpp"

#include <errno.h>

#include <tuple>

namespace pellwick::fd_io {

std::expected<DirStream, int> open_dir_stream(UniqueFd dir) {
    DIR* stream = ::fdopendir(dir.get());
    if (stream == nullptr) return std::unexpected(errno);
    // The stream closes the descriptor from here on.
    std::ignore = dir.release();
    return DirStream(stream);
}

}  // namespace pellwick::fd_io
