#pragma once

// A child we kill must not leave its own children running: scripts start
// other programs, and some of those leave the process group (setsid). This
// process becomes their subreaper, so that whatever a dying child leaves
// running is handed to us instead of to init, and after killing a child we
// kill and collect those too.
namespace pellwick::process {

// Asks the kernel to hand this process the orphans among its descendants.
// False where it cannot (then a killed child's own children escape, as
// before).
[[nodiscard]] bool become_subreaper();

// Notes the children this process has right before a child is started:
// what earlier children left running when they ended on their own is theirs,
// not the new child's, and is left alone. Called with the stop signals held.
void note_children_before_start();

// After the running child was killed and collected: kills with SIGKILL and
// collects every child of this process not noted before that child started
// (its orphaned descendants), round after round as their own children are
// handed to us, within a bound of rounds, processes and time. A process we
// may not signal is left running. Async-signal-safe.
void end_descendants();

}  // namespace pellwick::process
