#pragma once

namespace pellwick::frontend {

// The whole run, from start-up to exit status.
int run_program(int argc, char** argv);

}  // namespace pellwick::frontend
