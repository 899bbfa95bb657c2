/*
 * Sends a whole text to a file descriptor, calling write until nothing is left.
 */
#include "support/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace pellwick {

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // Interrupted before anything was written, so the same text goes again.
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace pellwick
