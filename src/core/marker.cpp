/*
 * Turns a home directory into the marker's location and tests for the marker in two steps, opening
 * its directory first and then examining the file by name relative to that handle.
 */
#include "core/marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "support/fd_io.hpp"

namespace pellwick::core {
namespace {

constexpr std::string_view MARKER_DIR_NAME = ".zunstats";
constexpr std::string_view MARKER_FILE_NAME = "zunstats_notifications_off";

}  // namespace

MarkerLocation marker_location(std::string_view home) {
    std::string directory = std::string(home) + "/" + std::string(MARKER_DIR_NAME);
    std::string path = directory + "/" + std::string(MARKER_FILE_NAME);
    return {.directory = std::move(directory), .path = std::move(path)};
}

bool marker_exists(std::string_view home) {
    const MarkerLocation location = marker_location(home);
    const auto directory =
        fd_io::open_at(AT_FDCWD, location.directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!directory) return false;
    const std::string name(MARKER_FILE_NAME);
    struct stat entry{};
    // Looked up from the open handle, so a directory renamed or replaced after the open cannot
    // change which one is searched.
    if (::fstatat(directory->get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(entry.st_mode);
}

}  // namespace pellwick::core
