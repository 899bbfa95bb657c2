// Linked only with the static C++ runtime. Its random device, which this
// program never uses but which comes in with the string code, calls
// arc4random, new in glibc 2.36; the link sends that call here instead
// (-Wl,--wrap=arc4random), so the program still loads on older C libraries.
#include <sys/random.h>

#include <cerrno>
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
