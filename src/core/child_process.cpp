#include "core/child_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "support/unique_fd.hpp"

namespace pellwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;

// Moves a descriptor above 2: the child's file actions overwrite 0, 1 and 2,
// so a pipe end there (when this process was started with one of them
// closed) would be lost before it is duplicated.
std::expected<UniqueFd, int> above_standard(UniqueFd fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return std::unexpected(errno);
    }
    return UniqueFd(moved);
}

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(errno);
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    auto reader = above_standard(std::move(read_end));
    if (!reader) {
        return std::unexpected(reader.error());
    }
    auto writer = above_standard(std::move(write_end));
    if (!writer) {
        return std::unexpected(writer.error());
    }
    // Only our end is non-blocking; the child writes as it always does.
    const int flags = fcntl(reader->get(), F_GETFL);
    if (flags < 0 || fcntl(reader->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::unexpected(errno);
    }
    return Pipe{std::move(*reader), std::move(*writer)};
}

class FileActions {
  public:
    FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (error_ == 0) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    int init_error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    int error_;
};

struct Started {
    pid_t pid;
    UniqueFd out;
    UniqueFd err;
};

std::expected<Started, int> start(std::string_view program, std::span<const std::string> args,
                                  ChildInput input) {
    // exec cannot carry a NUL inside an argument; refuse rather than cut it.
    const auto has_nul = [](std::string_view s) { return s.find('\0') != s.npos; };
    if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul)) {
        return std::unexpected(EINVAL);
    }
    auto out = make_pipe();
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = make_pipe();
    if (!err) {
        return std::unexpected(err.error());
    }

    FileActions actions;
    int error = actions.init_error();
    if (error == 0 && input == ChildInput::NullDevice) {
        error =
            posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) {
        error =
            posix_spawn_file_actions_adddup2(actions.get(), out->write_end.get(), STDOUT_FILENO);
    }
    if (error == 0) {
        error =
            posix_spawn_file_actions_adddup2(actions.get(), err->write_end.get(), STDERR_FILENO);
    }
    // Descriptors other threads or libraries opened without close-on-exec
    // stay here too.
    if (error == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    }
    if (error != 0) {
        return std::unexpected(error);
    }

    const std::string path(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // glibc reports a failed exec here with its errno, and has already
    // collected the child it started for it.
    pid_t pid = -1;
    error = posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (error != 0) {
        return std::unexpected(error);
    }
    return Started{pid, std::move(out->read_end), std::move(err->read_end)};
}

pid_t wait_for(pid_t pid, int* status, int options) {
    pid_t result;
    do {
        result = waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0U);
    if (fd >= 0) {
        return UniqueFd(static_cast<int>(fd));
    }
#else
    (void)pid;
#endif
    // ENOSYS before Linux 5.3, or out of descriptors: polling still works.
    return UniqueFd();
}

// The started child; whatever ends the call, it is collected before the call
// returns.
class Child {
  public:
    Child(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!finished_) {
            send_kill();
            int ignored;
            wait_for(pid_, &ignored, 0);
        }
    }

    bool finished() const { return finished_; }
    int status() const { return status_; }
    // -1 when the end is noticed by polling only.
    int pidfd() const { return pidfd_.get(); }

    // True once the child has ended and been collected.
    std::expected<bool, int> try_collect() {
        int status = 0;
        const pid_t result = wait_for(pid_, &status, WNOHANG);
        if (result == pid_) {
            finished_ = true;
            status_ = status;
            return true;
        }
        if (result == 0) {
            return false;
        }
        const int error = errno;
        // ECHILD: someone else collected it (SIGCHLD ignored); there is
        // nothing left to kill or wait for.
        if (error == ECHILD) {
            finished_ = true;
        }
        return std::unexpected(error);
    }

    void kill_and_collect() {
        send_kill();
        int status = 0;
        // Should the status be lost to another collector, it is still the
        // SIGKILL just sent that ended the child.
        status_ = wait_for(pid_, &status, 0) == pid_ ? status : SIGKILL;
        finished_ = true;
    }

  private:
    void send_kill() {
#ifdef SYS_pidfd_send_signal
        // Through the pidfd the signal cannot reach a reused process id.
        if (pidfd_ && syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL,
                              static_cast<void*>(nullptr), 0U) == 0) {
            return;
        }
#endif
        kill(pid_, SIGKILL);
    }

    pid_t pid_;
    UniqueFd pidfd_;
    bool finished_ = false;
    int status_ = 0;
};

struct Output {
    UniqueFd fd;
    std::string& sink;
};

// Reads what one wake-up offers. False once the pipe is done with: end of
// file, or a read error, which keeps what was read before it.
bool read_some(int fd, std::string& sink) {
    std::array<char, READ_CHUNK> buffer;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            sink.append(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Takes what the pipe holds at this moment without waiting for more, so a
// writer that never stops cannot keep us here.
void take_buffered(int fd, std::string& sink) {
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) != 0) {
        return;
    }
    std::array<char, READ_CHUNK> buffer;
    while (pending > 0) {
        const std::size_t want = std::min(buffer.size(), static_cast<std::size_t>(pending));
        const ssize_t n = read(fd, buffer.data(), want);
        if (n > 0) {
            sink.append(buffer.data(), static_cast<std::size_t>(n));
            pending -= static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

int poll_timeout(Clock::duration wait) {
    const auto ms = std::chrono::ceil<milliseconds>(wait).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, POLL_INTERVAL.count() * 4));
}

}  // namespace

std::expected<ChildOutcome, ChildFailure> run_child(std::string_view program,
                                                    std::span<const std::string> args,
                                                    ChildInput input, milliseconds limit,
                                                    ExitWatch watch) {
    auto started = start(program, args, input);
    if (!started) {
        return std::unexpected(ChildFailure{ChildFailure::Stage::Start, started.error()});
    }
    const Clock::time_point start_time = Clock::now();
    // Capped so that a limit meant as "practically none" cannot overflow.
    const Clock::time_point deadline =
        start_time + std::min<milliseconds>(limit, std::chrono::hours(24));
    Child child(started->pid, watch == ExitWatch::Auto ? open_pidfd(started->pid) : UniqueFd());

    ChildOutcome outcome;
    std::array<Output, 2> outputs{
        {{std::move(started->out), outcome.out}, {std::move(started->err), outcome.err}}};
    // Set once the child is collected: past it, pipes still held open by
    // something the child left behind are no longer waited for.
    Clock::time_point stop_reading_at{};
    // Without a pidfd and with both pipes closed, nothing wakes us when the
    // child ends; start with short sleeps, since it usually ends right after
    // closing its output.
    milliseconds idle_sleep{1};

    for (;;) {
        const bool reading = outputs[0].fd || outputs[1].fd;
        const Clock::time_point now = Clock::now();
        if (child.finished()) {
            if (!reading) {
                break;
            }
            if (now >= stop_reading_at) {
                for (Output& output : outputs) {
                    if (output.fd) {
                        take_buffered(output.fd.get(), output.sink);
                    }
                }
                break;
            }
        }

        Clock::duration wait = child.finished()
                                   ? stop_reading_at - now
                                   : std::min<Clock::duration>(POLL_INTERVAL, deadline - now);
        if (!child.finished() && child.pidfd() < 0 && !reading) {
            wait = std::min<Clock::duration>(wait, idle_sleep);
            idle_sleep = std::min(idle_sleep * 2, POLL_INTERVAL);
        }

        // Slots 0 and 1 are the outputs (fd -1 once closed, which poll
        // skips), slot 2 the pidfd while there is a child to watch.
        std::array<pollfd, 3> fds{};
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            fds[i] = pollfd{outputs[i].fd ? outputs[i].fd.get() : -1, POLLIN, 0};
        }
        const bool watch_pidfd = !child.finished() && child.pidfd() >= 0;
        fds[2] = pollfd{watch_pidfd ? child.pidfd() : -1, POLLIN, 0};
        const int ready = poll(fds.data(), fds.size(), poll_timeout(wait));
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(ChildFailure{ChildFailure::Stage::Wait, errno});
        }
        for (std::size_t i = 0; ready > 0 && i < outputs.size(); ++i) {
            Output& output = outputs[i];
            if (output.fd && fds[i].revents != 0 && !read_some(output.fd.get(), output.sink)) {
                output.fd.reset();
            }
        }

        if (!child.finished()) {
            const auto collected = child.try_collect();
            if (!collected) {
                return std::unexpected(ChildFailure{ChildFailure::Stage::Wait, collected.error()});
            }
            if (!*collected && Clock::now() >= deadline) {
                child.kill_and_collect();
                outcome.timed_out = true;
            }
            if (child.finished()) {
                stop_reading_at = Clock::now() + OUTPUT_GRACE;
            }
        }
    }
    outcome.wait_status = child.status();
    return outcome;
}

}  // namespace pellwick
