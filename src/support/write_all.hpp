#pragma once

#include <string_view>

namespace pellwick {

// Writes all of `text` to `fd`, resuming after interruptions and partial
// writes. Answers 0, or the error number of the write that failed.
int write_all(int fd, std::string_view text);

}  // namespace pellwick
