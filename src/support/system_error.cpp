#include "support/system_error.hpp"

#include <string.h>

namespace pellwick::sys {

std::string error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be `buffer`.
    const char* description = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace pellwick::sys
