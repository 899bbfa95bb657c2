#pragma once

#include <string>

namespace pellwick::sys {

// The one wording of an operating-system error in every failure text:
// the C library's description, then " (os error N)".
std::string error_text(int errnum);

}  // namespace pellwick::sys
