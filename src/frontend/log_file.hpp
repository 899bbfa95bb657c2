#pragma once

#include <string_view>

#include "support/unique_fd.hpp"

// The log file itself: how it is opened and how one line goes into it.
namespace pellwick::frontend {

// Opens `path` for appending, creating it (mode 0666 less the umask) when
// missing. Only a regular file is a log: a FIFO, a device or anything else
// at the path answers no descriptor, and so does every failure. The open
// never blocks, whatever sits at the path.
fd_io::UniqueFd open_log_file(std::string_view path);

// Appends `line` to the log `fd` in one write, so that lines of concurrent
// runs never interleave. A line the file takes only in part (a full disk, a
// file-size limit) is finished, or else cut back off the file, so no half
// line is left behind; the event is then lost. Answers whether the whole line
// is in the file.
[[nodiscard]] bool append_line(int fd, std::string_view line);

}  // namespace pellwick::frontend
