#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>

// A caller may end a run early with SIGTERM, SIGINT or SIGHUP while a child
// of ours is running. The child must not outlive the run: it is killed and
// collected, and then the run ends by the same signal, as it would have
// without us catching it.
namespace pellwick::process {

// At start-up: for each of the three signals that the caller has not set to
// be ignored, installs the handler that does the above. A signal the caller
// ignores stays ignored, for us and for our children (nohup keeps working).
void install_stop_signal_handlers();

// At start-up: ignores SIGXFSZ, so that a write over the caller's file-size
// limit fails with EFBIG instead of ending the run (only that log line or
// answer is lost, and said so). A child gets it back at its default action
// unless the caller had ignored it too.
void ignore_file_size_signal();

// The signals a child gets at their default action: the stop signals that
// have our handler, and SIGXFSZ where only we ignore it.
sigset_t signals_reset_in_children();

// While alive, the stop signals are held back (blocked) and wait. Holds the
// mask from before, which is what a child is started with.
class StopSignalsHeld {
  public:
    StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
    ~StopSignalsHeld();

    [[nodiscard]] const sigset_t& previous_mask() const { return previous_; }

  private:
    sigset_t previous_;
};

// A child of ours as a kill reaches it.
struct ChildIds {
    pid_t pid = 0;
    int pidfd = -1;  // -1 without a process file descriptor
};

// The child that is running now, for the handler. Both are called with the
// stop signals held, so the handler never sees a child that is not yet
// recorded, or one already collected whose process id may have been reused.
void record_running_child(const ChildIds& child);
void forget_running_child();

// Kills the running child with SIGKILL, through its pidfd when it has one
// (so that a reused process id cannot be hit), collects it, forgets it as
// the running child, and then ends what it started (end_descendants).
// Answers its wait status, or none when the kill was refused: then the child
// is neither waited for nor forgotten. The one way this program kills a
// child; called with the stop signals held, or from their handler.
// Async-signal-safe.
[[nodiscard]] std::optional<int> kill_child_and_descendants(const ChildIds& child);

// Kills and collects the running child, if any, and then what it started,
// as a stop signal does. Async-signal-safe: for ends of the run that cannot
// go through the usual clean-up.
void end_running_child();

}  // namespace pellwick::process
