#pragma once

#include <sys/types.h>

// A child we kill must not leave its own children running: scripts start
// other programs, and some of those leave the process group (setsid). This
// process becomes their subreaper, so that whatever a dying child leaves
// running is handed to us instead of to init, and after killing a child we
// kill and collect those too. Only those: what earlier children left running
// when they ended on their own, and the jobs the caller started, before or
// after it replaced itself with us, may be handed to us as well, and stay.
// Each child starts a process group of its own, which tells its descendants
// from the caller's jobs, which are in the run's group.
namespace pellwick::process {

// Asks the kernel to hand this process the orphans among its descendants.
// False where it cannot (then a killed child's own children escape, as
// before).
[[nodiscard]] bool become_subreaper();

// When a process started, as the kernel counts it: the clock tick, and the
// process id that orders processes started within one tick. A process
// started before the child we kill cannot descend from it.
struct ProcessStart {
    unsigned long long tick = 0;
    pid_t pid = 0;  // 0: not known

    // Whether this process started after `other`, with process ids handed
    // out one after another below `pid_max` and then from the bottom again.
    // Within one tick (10 ms) the ids tell the order, upwards only where
    // `pid_max` is not known (0); with either start not known: no.
    [[nodiscard]] bool after(const ProcessStart& other, pid_t pid_max) const;
};

// The start of `child`, a child of this process not yet collected (so its id
// is still its own). Async-signal-safe.
[[nodiscard]] ProcessStart start_of_child(pid_t child);

// After the child that started at `killed`, in a process group of its own,
// was killed and collected: stops every child of this process that descends
// from it (started after it, and in its group or in a group made after it,
// not in the run's own), with all of theirs, whichever thread forked them,
// until a whole pass finds all of them stopped, so that none can fork any
// more, then kills them with SIGKILL and collects them, round after round as
// more are handed to us, within a time bound. A process we may not signal,
// or whose start cannot be read, is left running, and so is what it
// started unless that is handed to us; with `killed` not known, nothing is
// done.
// Async-signal-safe.
void end_descendants(const ProcessStart& killed);

}  // namespace pellwick::process
