/*
 * Ends a run whose operator new finds no memory; the message is a fixed text sent by a direct
 * write.
 */
#include "frontend/out_of_memory.hpp"

#include <unistd.h>

#include <new>
#include <string_view>
#include <tuple>

#include "process/stop_signals.hpp"

namespace pellwick::frontend {
namespace {

constexpr int OUT_OF_MEMORY_STATUS = 102;
constexpr std::string_view OUT_OF_MEMORY_LINE = "morvane-pellwick: out of memory\n";

// Must not return: operator new would then try the same allocation again.
[[noreturn]] void end_out_of_memory() {
    process::end_running_child();
    // Nothing is left to report a failed write with.
    std::ignore = ::write(STDERR_FILENO, OUT_OF_MEMORY_LINE.data(), OUT_OF_MEMORY_LINE.size());
    ::_exit(OUT_OF_MEMORY_STATUS);
}

}  // namespace

void install_out_of_memory_handler() {
    std::set_new_handler(end_out_of_memory);
}

}  // namespace pellwick::frontend
