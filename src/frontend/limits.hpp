#pragma once

#include <chrono>

namespace pellwick::frontend {

// How long any outside program the run starts may take before it is killed:
// the panel's helper, the settings reader and the entry programs alike. None
// has any reason to take longer.
inline constexpr std::chrono::milliseconds CHILD_TIME_LIMIT = std::chrono::seconds(30);

}  // namespace pellwick::frontend
