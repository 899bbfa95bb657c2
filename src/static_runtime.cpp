// Linked only with the static C++ runtime, so that the program loads on C
// libraries older than the one it is built on and maps no library but the C
// library at start. The link sends three calls here (-Wl,--wrap=...):
//
// - arc4random (glibc 2.36): the random device, which this program never
//   uses but which comes in with the string code, calls it.
// - _dl_find_object (glibc 2.35): the static unwinder asks it where a code
//   address's unwind tables are. Answered here from dl_iterate_phdr, which the
//   shared unwinder used before it, so an exception still unwinds.
// - fegetround and fesetround, which number parsing calls around its
//   conversion and which would cost the maths library at every start. Nothing
//   in the program changes the rounding mode and a new process starts rounding
//   to nearest, so that is the mode it is in.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstdlib>

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" std::uint32_t __wrap_arc4random() {
    std::uint32_t value = 0;
    // A read of four bytes from the kernel's pool is never short once it
    // succeeds; like arc4random, there is no failure to report, so a pool
    // that cannot be read ends the process.
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        if (errno != EINTR) std::abort();
    return value;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" int __wrap_fegetround() {
    return FE_TONEAREST;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" int __wrap_fesetround(int mode) {
    return mode == FE_TONEAREST ? 0 : 1;
}

// A C library without _dl_find_object has an unwinder that does not call it.
#ifdef DLFO_STRUCT_HAS_EH_DBASE
// Targets whose unwinder reads more than the unwind table's address.
static_assert(DLFO_STRUCT_HAS_EH_DBASE == 0 && DLFO_STRUCT_HAS_EH_COUNT == 0);

namespace {

// An address the loader states as a number, as the answer states it.
void* as_pointer(ElfW(Addr) address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<void*>(address);
}

struct Search {
    ElfW(Addr) address;
    dl_find_object answer;
};

// Fills the answer, and stops the walk, when the object at INFO maps the
// address sought.
int find_object(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto& search = *static_cast<Search*>(data);
    const ElfW(Addr) address = search.address;
    ElfW(Addr) start = UINTPTR_MAX;
    ElfW(Addr) end = 0;
    bool maps_it = false;
    ElfW(Addr) eh_frame = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const ElfW(Addr) segment = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_GNU_EH_FRAME) {
            eh_frame = segment;
        } else if (header.p_type == PT_LOAD) {
            start = std::min(start, segment);
            end = std::max(end, segment + header.p_memsz);
            if (address >= segment && address - segment < header.p_memsz) maps_it = true;
        }
    }
    if (!maps_it) return 0;
    search.answer.dlfo_map_start = as_pointer(start);
    search.answer.dlfo_map_end = as_pointer(end);
    // None when the object has no table: the unwinder then stops there.
    search.answer.dlfo_eh_frame = eh_frame == 0 ? nullptr : as_pointer(eh_frame);
    return 1;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" int __wrap__dl_find_object(void* address, dl_find_object* result) {
    Search search{.address = reinterpret_cast<ElfW(Addr)>(address), .answer = {}};
    if (dl_iterate_phdr(find_object, &search) == 0) return -1;
    *result = search.answer;
    return 0;
}
#endif
