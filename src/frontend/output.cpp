#include "frontend/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <tuple>

#include "support/fd_io.hpp"
#include "support/system_error.hpp"

namespace pellwick::frontend {
ClosedAtStart reserve_standard_descriptors() {
    ClosedAtStart closed;
    bool* const flags[] = {&closed.in, &closed.out, &closed.err};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // open() takes the lowest free number, which is `fd` itself here.
        // Without O_CLOEXEC and never closed: it stands in for a standard
        // descriptor, which the outside programs we start inherit as theirs.
        // Where there is no null device, a path-only handle still holds the
        // number; writes to it fail with EBADF.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) opened = ::open("/", O_PATH);
        if (opened != fd) std::_Exit(127);
    }
    return closed;
}

int write_outcome_line(const Outcome& outcome, bool stdout_closed_at_start) {
    std::string text = outcome.line;
    text.push_back('\n');
    // A closed standard output counts as written; one that is open but
    // refuses the line (read-only, say) is a failure like any other.
    if (const auto written = fd_io::write_all(STDOUT_FILENO, text);
        !written && !stdout_closed_at_start) {
        const std::string report =
            "morvane-pellwick: failed printing to stdout: " + sys::error_text(written.error()) +
            "\n";
        // The status says it failed; standard error may be gone as well.
        std::ignore = fd_io::write_all(STDERR_FILENO, report);
        std::_Exit(101);
    }
    return outcome.exit_status;
}

}  // namespace pellwick::frontend
