#pragma once

namespace pellwick::frontend {

// Installs the one end of a run that runs out of memory as the allocator's
// new-handler, so that it comes instead of an exception that could end in an
// abort and a core dump: whatever was being allocated, the running child
// (and what it started) is killed and collected, one line goes to standard
// error and the run ends with status 102. No answer is written and nothing
// more is logged: both would need memory.
void install_out_of_memory_handler();

}  // namespace pellwick::frontend
