#pragma once

#include <string_view>

namespace pellwick::frontend {

// The one end of a run that runs out of memory: whatever was being
// allocated, the running child (and what it started) is killed and
// collected, this line goes to standard error and the run ends with this
// status. No answer is written and nothing more is logged: both would need
// memory.
inline constexpr int OUT_OF_MEMORY_STATUS = 102;
inline constexpr std::string_view OUT_OF_MEMORY_LINE = "morvane-pellwick: out of memory\n";

// Installs that end as the allocator's new-handler, so that it comes instead
// of an exception that could end in an abort and a core dump.
void install_out_of_memory_handler();

}  // namespace pellwick::frontend
