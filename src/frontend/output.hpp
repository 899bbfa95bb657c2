#pragma once

#include "frontend/request_flow.hpp"

namespace pellwick::frontend {

// Which of the standard descriptors were closed when the program started.
struct ClosedAtStart {
    bool in = false;
    bool out = false;
    bool err = false;
};

// Makes sure descriptors 0, 1 and 2 are open, on the null device where they
// were closed, so that no descriptor the program opens later (the log file, a
// pipe) can take their place. Call first thing. Answers which were closed.
ClosedAtStart reserve_standard_descriptors();

// Writes `line` and a line feed to standard output in one write. A vanished
// reader ends the process by SIGPIPE. A standard output that was closed at
// start (`stdout_closed_at_start`) counts as written; any other failure
// reports on standard error and ends the process with status 101. Returns the
// outcome's exit status otherwise.
[[nodiscard]] int write_outcome_line(const Outcome& outcome, bool stdout_closed_at_start);

}  // namespace pellwick::frontend
