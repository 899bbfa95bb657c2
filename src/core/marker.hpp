#pragma once

#include <string>
#include <string_view>

// The opt-out marker: an empty regular file in the user's home directory whose
// presence means the user wants no notifications.
namespace pellwick::core {

struct MarkerLocation {
    std::string directory;
    std::string path;
};

// Plain concatenation on the home directory as the account database gives it:
// nothing is normalised, so "/home/a/" gives "/home/a//.zunstats".
MarkerLocation marker_location(std::string_view home);

// True only when the marker is a regular file. Neither the marker directory's
// last component nor the marker itself may be a symbolic link. Every error
// answers false.
[[nodiscard]] bool marker_exists(std::string_view home);

}  // namespace pellwick::core
