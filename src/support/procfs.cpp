#include "support/procfs.hpp"

#include <errno.h>
#include <sys/vfs.h>

namespace pellwick::fd_io {
namespace {

// The file-system type the kernel reports for procfs.
constexpr long PROC_SUPER_MAGIC = 0x9fa0;

}  // namespace

std::expected<bool, int> is_on_procfs(int fd) {
    struct statfs fs{};
    if (::fstatfs(fd, &fs) != 0) return std::unexpected(errno);
    return fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace pellwick::fd_io
