#include "frontend/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/fd_io.hpp"
#include "support/system_error.hpp"

namespace pellwick::frontend {
ClosedAtStart reserve_standard_descriptors() {
    ClosedAtStart closed;
    bool* const flags[] = {&closed.in, &closed.out, &closed.err};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // open() takes the lowest free number, which is `fd` itself here. Where
        // there is no null device, a path-only handle still holds the number;
        // writes to it fail with EBADF.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) opened = ::open("/", O_PATH);
        if (opened != fd) std::_Exit(127);
    }
    return closed;
}

int exit_status_for(std::string_view line) {
    return line.starts_with('{') ? 0 : 255;
}

int write_outcome_line(std::string_view line, bool stdout_closed_at_start) {
    std::string text(line);
    text.push_back('\n');
    // A closed standard output counts as written; one that is open but
    // refuses the line (read-only, say) is a failure like any other.
    if (const int error = fd_io::write_all(STDOUT_FILENO, text);
        error != 0 && !stdout_closed_at_start) {
        const std::string report =
            "morvane-pellwick: failed printing to stdout: " + sys::error_text(error) + "\n";
        fd_io::write_all(STDERR_FILENO, report);
        std::_Exit(101);
    }
    return exit_status_for(line);
}

}  // namespace pellwick::frontend
