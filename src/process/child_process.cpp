#include "process/child_process.hpp"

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
#include <bit>
#include <memory>
#include <vector>

#include "process/close_on_exec.hpp"
#include "process/collect_child.hpp"
#include "process/stop_signals.hpp"
#include "process/wait_status.hpp"
#include "support/fd_io.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

// Set by the build: whether the C library can close a spawned child's
// descriptors itself (glibc 2.34 and later).
#ifndef PELLWICK_SPAWN_CLOSEFROM
#error "PELLWICK_SPAWN_CLOSEFROM is not set"
#endif

namespace pellwick::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest time between two checks of whether the child has ended or
// has run out of time.
constexpr milliseconds POLL_INTERVAL{50};

// Once the child has been collected, how long a background process that
// inherited its output pipes may keep the call waiting.
constexpr milliseconds OUTPUT_GRACE{100};

// One read takes at most this much, into a buffer on the heap (a small
// stack limit must not end the run).
constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;
// A kept output grows by doubling from one chunk, which lands exactly on the
// limit: its capacity never passes it.
static_assert(CAPTURED_OUTPUT_LIMIT % READ_CHUNK == 0 &&
              std::has_single_bit(CAPTURED_OUTPUT_LIMIT / READ_CHUNK));

#if !PELLWICK_SPAWN_CLOSEFROM
// This process's descriptors, as procfs lists them.
constexpr std::string_view PROC_SELF_FD = "/proc/self/fd";
#endif

// Moves a descriptor above 2: the child's file actions overwrite 0, 1 and 2,
// so a pipe end there (when this process was started with one of them
// closed) would be lost before it is duplicated.
[[nodiscard]] std::expected<fd_io::UniqueFd, int> above_standard(fd_io::UniqueFd fd) {
    if (fd.get() > STDERR_FILENO) return fd;
    const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return std::unexpected(errno);
    return fd_io::UniqueFd(moved);
}

struct Pipe {
    fd_io::UniqueFd read_end;
    fd_io::UniqueFd write_end;
};

[[nodiscard]] std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    fd_io::UniqueFd read_end(fds[0]);
    fd_io::UniqueFd write_end(fds[1]);
    auto reader = above_standard(std::move(read_end));
    if (!reader) return std::unexpected(reader.error());
    auto writer = above_standard(std::move(write_end));
    if (!writer) return std::unexpected(writer.error());
    // Only our end is non-blocking; the child writes as it always does.
    const int flags = fcntl(reader->get(), F_GETFL);
    if (flags < 0 || fcntl(reader->get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(errno);
    return Pipe{.read_end = std::move(*reader), .write_end = std::move(*writer)};
}

// posix_spawn's two setting objects, destroyed on every path.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSettings {
  public:
    SpawnSettings() : error_(Init(&settings_)) {}
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        if (error_ == 0) Destroy(&settings_);
    }
    [[nodiscard]] int init_error() const { return error_; }
    T* get() { return &settings_; }

  private:
    T settings_;
    int error_;
};

using FileActions = SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                  posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Standard input, the two output pipes, and no other descriptor: one that
// another thread or a library opened without close-on-exec is closed in the
// child as well, and stays open only in this process.
int set_descriptors(FileActions& actions, ChildInput input, int out, int err) {
    if (const int error = actions.init_error(); error != 0) return error;
    if (input == ChildInput::NullDevice) {
        if (const int error = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO,
                                                               "/dev/null", O_RDONLY, 0);
            error != 0) {
            return error;
        }
    }
    if (const int error = posix_spawn_file_actions_adddup2(actions.get(), out, STDOUT_FILENO);
        error != 0) {
        return error;
    }
    if (const int error = posix_spawn_file_actions_adddup2(actions.get(), err, STDERR_FILENO);
        error != 0) {
        return error;
    }
#if PELLWICK_SPAWN_CLOSEFROM
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#else
    // Left to mark_above_standard_close_on_exec, just before the spawn.
    return 0;
#endif
}

// The signal mask from before the stop signals were held, and the default
// action for the signals we catch or ignore for ourselves only; signals the
// caller ignores stay ignored. The child starts a process group of its own,
// so that what it starts can be told from the caller's jobs when it is
// killed (end_descendants).
int set_signals(SpawnAttributes& attributes, const sigset_t& mask) {
    if (const int error = attributes.init_error(); error != 0) return error;
    if (const int error = posix_spawnattr_setsigmask(attributes.get(), &mask); error != 0)
        return error;
    const sigset_t caught = signals_reset_in_children();
    if (const int error = posix_spawnattr_setsigdefault(attributes.get(), &caught); error != 0)
        return error;
    if (const int error = posix_spawnattr_setpgroup(attributes.get(), 0); error != 0) return error;
    return posix_spawnattr_setflags(
        attributes.get(),
        static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));
}

fd_io::UniqueFd open_pidfd([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0U);
    if (fd >= 0) return fd_io::UniqueFd(static_cast<int>(fd));
#endif
    // ENOSYS before Linux 5.3, or out of descriptors: polling still works.
    return fd_io::UniqueFd();
}

struct Started {
    pid_t pid;
    fd_io::UniqueFd pidfd;  // none when the end is noticed by polling only
    fd_io::UniqueFd out;
    fd_io::UniqueFd err;
};

// The argument vector exec takes: `path`, then `args`, then a null.
[[nodiscard]] std::vector<char*> argv_of(const std::string& path,
                                         std::span<const std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

[[nodiscard]] std::expected<Started, int> start(std::string_view program,
                                                std::span<const std::string> args, ChildInput input,
                                                ExitWatch watch) {
    // exec cannot carry a NUL inside an argument; refuse rather than cut it.
    const auto has_nul = [](std::string_view s) { return text::has_nul(s); };
    if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul))
        return std::unexpected(EINVAL);
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    FileActions actions;
    if (const int error =
            set_descriptors(actions, input, out->write_end.get(), err->write_end.get());
        error != 0) {
        return std::unexpected(error);
    }

    const std::string path(program);
    std::vector<char*> argv = argv_of(path, args);

    // From the start until the child is recorded, a stop signal waits: it
    // then finds the child and kills it.
    const StopSignalsHeld held;
    SpawnAttributes attributes;
    if (const int error = set_signals(attributes, held.previous_mask()); error != 0)
        return std::unexpected(error);
#if !PELLWICK_SPAWN_CLOSEFROM
    // A C library that cannot close them in the child: every descriptor
    // above 2 is marked close-on-exec here instead, or nothing starts.
    if (const auto marked = mark_above_standard_close_on_exec(PROC_SELF_FD); !marked)
        return std::unexpected(marked.error());
#endif
    // glibc reports a failed exec here with its errno, and has already
    // collected the child it started for it.
    pid_t pid = -1;
    if (const int error =
            posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        error != 0) {
        return std::unexpected(error);
    }
    fd_io::UniqueFd pidfd = watch == ExitWatch::Auto ? open_pidfd(pid) : fd_io::UniqueFd();
    record_running_child({.pid = pid, .pidfd = pidfd.get()});
    return Started{.pid = pid,
                   .pidfd = std::move(pidfd),
                   .out = std::move(out->read_end),
                   .err = std::move(err->read_end)};
}

// The started child. Whatever ends the call, it is collected before the call
// returns, unless it cannot be killed: then it is left running rather than
// waited for without end.
class Child {
  public:
    Child(pid_t pid, fd_io::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (state_ == State::Running) kill_and_collect();
    }

    [[nodiscard]] bool running() const { return state_ == State::Running; }
    [[nodiscard]] bool left_running() const { return state_ == State::LeftRunning; }
    [[nodiscard]] int status() const { return status_; }
    // -1 when the end is noticed by polling only.
    [[nodiscard]] int pidfd() const { return pidfd_.get(); }

    // True once the child has ended and been collected.
    [[nodiscard]] std::expected<bool, int> try_collect() {
        int status = 0;
        const pid_t result = collect(&status, WNOHANG);
        if (result == pid_) {
            status_ = status;
            return true;
        }
        if (result == 0) return false;
        // ECHILD: someone else collected it (SIGCHLD ignored); there is
        // nothing left to kill or wait for.
        return std::unexpected(errno);
    }

    // Kills the child and what it started. A kill that is refused leaves
    // the child running (left_running()), unless it has ended already.
    void kill_and_collect() {
        // Held throughout, so that a stop signal neither starts the same work
        // over nor finds a child already collected.
        const StopSignalsHeld held;
        if (const auto status = kill_child_and_descendants({.pid = pid_, .pidfd = pidfd_.get()})) {
            state_ = State::Collected;
            status_ = *status;
            return;
        }
        // It may have ended already; it is not waited for.
        int status = 0;
        if (collect(&status, WNOHANG) == pid_) {
            status_ = status;
            return;
        }
        status_ = KILLED_STATUS;
        if (state_ == State::Collected) return;  // by another collector
        forget_running_child();
        state_ = State::LeftRunning;
    }

  private:
    enum class State { Running, Collected, LeftRunning };

    // Collection and forgetting the record happen together, with the stop
    // signals held: the handler never signals a collected child's id.
    pid_t collect(int* status, int options) {
        const StopSignalsHeld held;
        const pid_t result = collect_child(pid_, status, options);
        if (result == pid_ || (result < 0 && errno == ECHILD)) {
            const int error = errno;
            forget_running_child();
            state_ = State::Collected;
            errno = error;
        }
        return result;
    }

    pid_t pid_;
    fd_io::UniqueFd pidfd_;
    State state_ = State::Running;
    int status_ = 0;
};

// Keeps `bytes` after what `kept` holds, up to CAPTURED_OUTPUT_LIMIT in
// all. False when that limit is passed; what fits is kept.
[[nodiscard]] bool keep(std::string& kept, std::string_view bytes) {
    const std::size_t taken = std::min(bytes.size(), CAPTURED_OUTPUT_LIMIT - kept.size());
    const std::size_t needed = kept.size() + taken;
    if (needed > kept.capacity()) {
        // Our own doubling: the string's would overshoot the limit.
        std::size_t capacity = READ_CHUNK;
        while (capacity < needed)
            capacity *= 2;
        kept.reserve(std::min(capacity, CAPTURED_OUTPUT_LIMIT));
    }
    kept.append(bytes.substr(0, taken));
    return taken == bytes.size();
}

// One output pipe of the child and what it has given so far.
struct Output {
    fd_io::UniqueFd fd;
    std::string& kept;
};

enum class ReadResult { Open, Closed, OverLimit };

// One read from a pipe that poll found ready. A read error closes the pipe
// like end of file, keeping what was read before it.
ReadResult read_ready(Output& output, std::span<char> buffer) {
    const auto n = fd_io::read_some(output.fd.get(), buffer);
    if (!n) {
        return n.error() == EAGAIN || n.error() == EWOULDBLOCK ? ReadResult::Open
                                                               : ReadResult::Closed;
    }
    if (*n == 0) return ReadResult::Closed;
    return keep(output.kept, {buffer.data(), *n}) ? ReadResult::Open : ReadResult::OverLimit;
}

// Takes what the pipe holds at this moment without waiting for more, so a
// writer that never stops cannot keep us here. False when the limit is
// passed.
[[nodiscard]] bool take_buffered(Output& output, std::span<char> buffer) {
    int pending = 0;
    if (ioctl(output.fd.get(), FIONREAD, &pending) != 0) return true;
    while (pending > 0) {
        const std::size_t want = std::min(buffer.size(), static_cast<std::size_t>(pending));
        const auto n = fd_io::read_some(output.fd.get(), buffer.first(want));
        if (!n || *n == 0) return true;
        if (!keep(output.kept, {buffer.data(), *n})) return false;
        pending -= static_cast<int>(*n);
    }
    return true;
}

// Every wait the run computes is at most POLL_INTERVAL while the child runs
// and OUTPUT_GRACE after; the bound, with room to spare, keeps the conversion
// to int safe and a miscomputed wait from blocking the run for long.
static_assert(OUTPUT_GRACE <= POLL_INTERVAL * 4);
int poll_timeout(Clock::duration wait) {
    const auto ms = std::chrono::ceil<milliseconds>(wait).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, POLL_INTERVAL.count() * 4));
}

// One run from the start to the end of reading, as a loop over named steps.
class Run {
  public:
    Run(Started started, milliseconds limit)
        : child_(started.pid, std::move(started.pidfd)),
          // Capped so that a limit meant as "practically none" cannot
          // overflow.
          deadline_(Clock::now() + std::min<milliseconds>(limit, std::chrono::hours(24))),
          outputs_{{{.fd = std::move(started.out), .kept = outcome_.out},
                    {.fd = std::move(started.err), .kept = outcome_.err}}},
          buffer_(std::make_unique_for_overwrite<char[]>(READ_CHUNK)) {}

    [[nodiscard]] std::expected<ChildOutcome, ChildFailure> finish() {
        while (!over()) {
            const Clock::duration wait = how_long_to_wait();
            back_off_idle_sleep();
            if (const auto polled = poll_once(wait); !polled)
                return std::unexpected(
                    ChildFailure{.stage = ChildFailure::Stage::Wait, .error = polled.error()});
            read_what_is_ready();
            if (const auto ended = collect_or_kill(); !ended)
                return std::unexpected(
                    ChildFailure{.stage = ChildFailure::Stage::Wait, .error = ended.error()});
        }
        drain_after_the_end();
        outcome_.wait_status = child_.status();
        if (outcome_.output_over_limit) outcome_.wait_status = KILLED_STATUS;
        outcome_.left_running = child_.left_running();
        return std::move(outcome_);
    }

  private:
    [[nodiscard]] bool reading() const { return outputs_[0].fd || outputs_[1].fd; }

    // Once the child has ended, pipes still held open by something it left
    // behind are read until stop_reading_at_, no longer.
    [[nodiscard]] bool over() const {
        return !child_.running() && (!reading() || Clock::now() >= stop_reading_at_);
    }

    // Without a pidfd and with both pipes closed, nothing wakes us when the
    // child ends: the run then sleeps, starting short since the child
    // usually ends right after closing its output.
    [[nodiscard]] bool sleeping_idle() const {
        return child_.running() && child_.pidfd() < 0 && !reading();
    }

    [[nodiscard]] Clock::duration how_long_to_wait() const {
        const Clock::time_point now = Clock::now();
        if (!child_.running()) return stop_reading_at_ - now;
        const Clock::duration wait = std::min<Clock::duration>(POLL_INTERVAL, deadline_ - now);
        return sleeping_idle() ? std::min<Clock::duration>(wait, idle_sleep_) : wait;
    }

    // Each idle sleep is twice the one before, up to POLL_INTERVAL.
    void back_off_idle_sleep() {
        if (sleeping_idle()) idle_sleep_ = std::min(idle_sleep_ * 2, POLL_INTERVAL);
    }

    // Slots 0 and 1 are the outputs (fd -1 once closed, which poll skips),
    // slot 2 the pidfd while there is a child to watch.
    [[nodiscard]] std::expected<void, int> poll_once(Clock::duration wait) {
        for (std::size_t i = 0; i < outputs_.size(); ++i)
            fds_[i] = pollfd{
                .fd = outputs_[i].fd ? outputs_[i].fd.get() : -1, .events = POLLIN, .revents = 0};
        fds_[2] =
            pollfd{.fd = child_.running() ? child_.pidfd() : -1, .events = POLLIN, .revents = 0};
        if (poll(fds_.data(), fds_.size(), poll_timeout(wait)) < 0) {
            if (errno != EINTR) return std::unexpected(errno);
            fds_ = {};
        }
        return {};
    }

    void read_what_is_ready() {
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            Output& output = outputs_[i];
            if (!output.fd || fds_[i].revents == 0) continue;
            switch (read_ready(output, {buffer_.get(), READ_CHUNK})) {
                case ReadResult::Open:
                    break;
                case ReadResult::OverLimit:
                    outcome_.output_over_limit = true;
                    output.fd.reset();
                    break;
                case ReadResult::Closed:
                    output.fd.reset();
                    break;
            }
        }
    }

    [[nodiscard]] std::expected<void, int> collect_or_kill() {
        if (!child_.running()) return {};
        if (outcome_.output_over_limit) {
            // Written past the limit: not waited for any longer.
            child_.kill_and_collect();
        } else {
            const auto collected = child_.try_collect();
            if (!collected) return std::unexpected(collected.error());
            if (!*collected && Clock::now() >= deadline_) {
                outcome_.timed_out = true;
                child_.kill_and_collect();
            }
        }
        if (!child_.running()) {
            // A child we could not kill keeps its pipes: no grace for it.
            stop_reading_at_ =
                Clock::now() + (child_.left_running() ? Clock::duration{} : OUTPUT_GRACE);
        }
        return {};
    }

    void drain_after_the_end() {
        for (Output& output : outputs_)
            if (output.fd && !take_buffered(output, {buffer_.get(), READ_CHUNK}))
                outcome_.output_over_limit = true;
    }

    ChildOutcome outcome_;
    Child child_;
    Clock::time_point deadline_;
    Clock::time_point stop_reading_at_;
    milliseconds idle_sleep_{1};
    std::array<Output, 2> outputs_;
    std::array<pollfd, 3> fds_{};
    std::unique_ptr<char[]> buffer_;
};

}  // namespace

std::expected<ChildOutcome, ChildFailure> run_child(std::string_view program,
                                                    std::span<const std::string> args,
                                                    ChildInput input, milliseconds limit,
                                                    ExitWatch watch) {
    auto started = start(program, args, input, watch);
    if (!started)
        return std::unexpected(
            ChildFailure{.stage = ChildFailure::Stage::Start, .error = started.error()});
    return Run(std::move(*started), limit).finish();
}

std::string timed_out_words(milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return "timed out after " + std::to_string(seconds) + "s";
}

}  // namespace pellwick::process
