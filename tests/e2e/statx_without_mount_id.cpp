// Preloaded by old_kernel: statx as Linux 4.18 answers it, which knows
// nothing of the mount id (nor of any field added later), so the mask it
// reports never has those bits and the fields stay zero.
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// Every field Linux 4.18 could report: the basic ones and the birth time.
constexpr unsigned KNOWN_TO_4_18 = STATX_BASIC_STATS | STATX_BTIME;

using StatxCall = int (*)(int, const char*, int, unsigned, struct statx*);

}  // namespace

// The parameters are named as the C library's declaration names them.
extern "C" int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    static const auto REAL = reinterpret_cast<StatxCall>(dlsym(RTLD_NEXT, "statx"));
    const int result = REAL(dirfd, path, flags, mask & KNOWN_TO_4_18, buf);
    if (result == 0) {
        buf->stx_mask &= KNOWN_TO_4_18;
        buf->stx_mnt_id = 0;
    }
    return result;
}
