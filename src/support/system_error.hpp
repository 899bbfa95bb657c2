#pragma once

#include <string>

namespace pellwick {

// The one wording of an operating-system error in every failure text:
// the C library's description, then " (os error N)".
std::string system_error_text(int errnum);

}  // namespace pellwick
