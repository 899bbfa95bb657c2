#include "process/descendants.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/test_support.hpp"
#include "process/child_process.hpp"
#include "process/process_test_support.hpp"

namespace pellwick::process {
namespace {

using namespace std::chrono_literals;
using testing::ChildHygiene;

// As the program runs: the subreaper of its descendants. When a child is
// killed, by its time limit or its output limit, what it started goes with
// it and is collected; after a child that ended on its own, what it left
// running stays.
class DescendantsTest : public ChildHygiene {};

// In a run of its own, the subreaper, as the program is: forks a child that
// starts a process group of its own, as the program's children do, and then
// runs `tree`, which leaves the ids of what it started in `pid_file`. Once
// `count` are there, kills the child and ends its descendants as the
// program does, and answers (as the run's exit status) how many of them
// were still there; the run itself ends them all either way.
pid_t end_tree(const std::string& pid_file, std::size_t count, const std::function<void()>& tree) {
    return in_fork([&] {
        if (!become_subreaper()) return 90;
        const pid_t killed = in_fork([&]() -> int {
            std::ignore = setpgid(0, 0);
            tree();
            for (;;)
                std::ignore = pause();
        });
        if (killed < 0) return 91;
        while (pids_in(pid_file).size() < count)
            std::this_thread::sleep_for(10ms);
        const ProcessStart started = start_of_child(killed);
        if (kill(killed, SIGKILL) != 0 || waitpid(killed, nullptr, 0) != killed) return 92;
        end_descendants(started);
        int failures = 0;
        for (const pid_t pid : pids_in(pid_file)) {
            if (!gone(pid)) ++failures;
            if (kill(pid, SIGKILL) == 0) std::ignore = waitpid(pid, nullptr, 0);
        }
        return failures;
    });
}

TEST_F(DescendantsTest, AKilledChildsDescendantsAreKilledAndCollected) {
    const struct {
        std::string name;
        std::string tail;
        std::chrono::milliseconds limit;
        bool killed;
    } cases[] = {
        {.name = "time-limit", .tail = "exec sleep 30", .limit = 1s, .killed = true},
        {.name = "output-limit", .tail = "exec yes", .limit = 30s, .killed = true},
        {.name = "ends-on-its-own", .tail = "exit 0", .limit = 30s, .killed = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid_file = dir_.path(c.name + ".pids");
        const std::string program = leaves_descendants(dir_, c.name, c.tail);
        const pid_t run = in_fork([&] {
            if (!become_subreaper()) return 90;
            const std::vector<std::string> args{pid_file};
            // What the child came to is not the question here.
            std::ignore = run_child(program, args, ChildInput::NullDevice, c.limit);
            const std::vector<pid_t> left = pids_in(pid_file);
            if (left.size() != DESCENDANTS_LEFT) return 91;
            int failures = 0;
            for (const pid_t pid : left) {
                if (gone(pid) != c.killed) ++failures;
                // Ours to end here either way, so the test leaves nothing.
                if (kill(pid, SIGKILL) == 0) std::ignore = waitpid(pid, nullptr, 0);
            }
            return failures;
        });
        ASSERT_GT(run, 0);
        EXPECT_EQ(how_it_ended(run), "exit status: 0");
    }
}

// A process that cannot stop holds the tree unsettled: one waiting for its
// vfork child, which the clean-up stops before it can exec. The tree is
// still ended, every one of it, once the wait for it to stand still is over.
TEST_F(DescendantsTest, ATreeThatNeverStandsStillIsEndedAllTheSame) {
    const std::string pid_file = dir_.path("vfork.pids");
    // The parent, which only ever waits, and its vfork child.
    const pid_t run = end_tree(pid_file, 2, [&] {
        in_fork([&] {
            // Like vfork, but with memory of its own, so that the child
            // may do more than exec: the parent waits until it ends.
            const long child = syscall(SYS_clone, CLONE_VFORK | SIGCHLD, 0, 0, 0, 0);
            if (child == 0) {
                std::ofstream(pid_file) << getppid() << "\n" << getpid() << "\n";
                for (;;)
                    std::ignore = pause();
            }
            return 0;
        });
    });
    ASSERT_GT(run, 0);
    EXPECT_EQ(how_it_ended(run), "exit status: 0");
}

// The start tick is field 22 of /proc/PID/stat, after a command name that
// may hold spaces, parentheses and line feeds. Here it is cut out knowing
// the name, and compared with what the clean-up reads.
TEST_F(DescendantsTest, TheStartIsReadWhateverTheCommandName) {
    for (const std::string name : {"x) 1 2 3", ") (", "a b\nc) d"}) {
        SCOPED_TRACE(name);
        const pid_t child = in_fork([&] {
            std::ignore = prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
            for (;;)
                std::ignore = pause();
            return 0;
        });
        ASSERT_GT(child, 0);
        const std::string stat_path = "/proc/" + std::to_string(child) + "/stat";
        const std::string prefix = std::to_string(child) + " (" + name + ") ";
        std::string stat;
        for (int i = 0; i < 1000 && !stat.starts_with(prefix); ++i) {
            std::this_thread::sleep_for(1ms);
            std::ifstream in(stat_path);
            stat.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_TRUE(stat.starts_with(prefix)) << stat;
        // Field 3, the state, is the first after the name; 22 is the 20th.
        std::istringstream fields(stat.substr(prefix.size()));
        std::string field;
        for (int i = 0; i < 20; ++i)
            fields >> field;
        const ProcessStart start = start_of_child(child);
        EXPECT_EQ(start.pid, child);
        EXPECT_EQ(std::to_string(start.tick), field);
        std::ignore = kill(child, SIGKILL);
        std::ignore = waitpid(child, nullptr, 0);
    }
}

// Hundreds of children take the clean-up more than a moment to stop, kill
// and collect: every one of them goes all the same, within its bound.
TEST_F(DescendantsTest, ATreeOfManyChildrenIsEndedWhole) {
    constexpr std::size_t CHILDREN = 400;
    const std::string pid_file = dir_.path("many.pids");
    const pid_t run = end_tree(pid_file, CHILDREN, [&] {
        std::ofstream pids(pid_file);
        for (std::size_t i = 0; i < CHILDREN; ++i) {
            const pid_t child = fork();
            if (child == 0)
                for (;;)
                    std::ignore = pause();
            pids << child << "\n";
        }
    });
    ASSERT_GT(run, 0);
    EXPECT_EQ(how_it_ended(run), "exit status: 0");
}

// Starts are ordered by tick, and within one tick by process id, which the
// kernel hands out upwards and then from the bottom again.
TEST(ProcessStartTest, LaterTicksAndWithinATickLaterIdsStartedAfter) {
    constexpr pid_t PID_MAX = 32768;
    const ProcessStart killed{.tick = 500, .pid = 1000};
    const struct {
        const char* name;
        ProcessStart other;
        ProcessStart killed;
        pid_t pid_max;
        bool after;
    } cases[] = {
        {.name = "a later tick",
         .other = {.tick = 501, .pid = 10},
         .killed = killed,
         .pid_max = PID_MAX,
         .after = true},
        {.name = "an earlier tick",
         .other = {.tick = 499, .pid = 2000},
         .killed = killed,
         .pid_max = PID_MAX,
         .after = false},
        {.name = "same tick, higher id",
         .other = {.tick = 500, .pid = 1001},
         .killed = killed,
         .pid_max = PID_MAX,
         .after = true},
        {.name = "same tick, lower id",
         .other = {.tick = 500, .pid = 999},
         .killed = killed,
         .pid_max = PID_MAX,
         .after = false},
        {.name = "same tick, the ids went round after the killed child",
         .other = {.tick = 500, .pid = 301},
         .killed = {.tick = 500, .pid = 32760},
         .pid_max = PID_MAX,
         .after = true},
        {.name = "same tick, the ids went round before the killed child",
         .other = {.tick = 500, .pid = 32760},
         .killed = {.tick = 500, .pid = 301},
         .pid_max = PID_MAX,
         .after = false},
        {.name = "the killed child's own id",
         .other = killed,
         .killed = killed,
         .pid_max = PID_MAX,
         .after = false},
        {.name = "its start not known",
         .other = {.tick = 501, .pid = 0},
         .killed = killed,
         .pid_max = PID_MAX,
         .after = false},
        {.name = "the killed child's start not known",
         .other = {.tick = 501, .pid = 10},
         .killed = {},
         .pid_max = PID_MAX,
         .after = false},
        // Without pid_max, only a wrap of the ids within one tick is missed.
        {.name = "same tick, pid_max not known",
         .other = {.tick = 500, .pid = 1001},
         .killed = killed,
         .pid_max = 0,
         .after = true},
        {.name = "same tick, lower id, pid_max not known",
         .other = {.tick = 500, .pid = 999},
         .killed = killed,
         .pid_max = 0,
         .after = false},
        {.name = "a later tick, pid_max not known",
         .other = {.tick = 501, .pid = 10},
         .killed = killed,
         .pid_max = 0,
         .after = true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.other.after(c.killed, c.pid_max), c.after) << c.name;
}

// Handed to the run while a child runs, yet started before it, so not its
// descendants: the caller's own job and what it leaves (a wrapper that
// starts a job and then replaces itself with the program), and what an
// earlier child that ended on its own left, both at once and later. The
// child killed at its output or its time limit goes with its own
// descendants only.
TEST_F(DescendantsTest, WhatStartedBeforeTheKilledChildStays) {
    const struct {
        std::string name;
        std::string end;  // how the killed child ends up killed
        std::chrono::milliseconds limit;
        bool timed_out;
    } cases[] = {
        {.name = "output-limit", .end = "exec yes", .limit = 60s, .timed_out = false},
        {.name = "time-limit", .end = "exec sleep 300", .limit = 5s, .timed_out = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string go = dir_.path(c.name + ".go");
        const std::string ready = dir_.path(c.name + ".ready");
        const std::string job_pids = dir_.path(c.name + ".job.pids");
        const std::string earlier_pids = dir_.path(c.name + ".earlier.pids");
        const std::string killed_pids = dir_.path(c.name + ".killed.pids");
        // Leaves a sleep that is orphaned once the killed child has started.
        const std::string job = dir_.script(
            c.name + "-job",
            "sleep 300 & echo $! >> \"$1\"\nwhile [ ! -e \"$2\" ]; do sleep 0.01; done\n");
        const std::string earlier =
            dir_.script(c.name + "-earlier",
                        "sleep 300 & echo $! >> \"$1\"\n"
                        "sh \"$3\" \"$1\" \"$2\" &\n"
                        "while [ $(wc -l < \"$1\") -lt 2 ]; do sleep 0.01; done\n");
        // Lets the others orphan their sleeps and says so once every one of
        // them is the run's child; only then is it killed.
        const std::string killed = leaves_descendants(
            dir_, c.name + "-killed",
            "touch \"$2\"\n"
            "for pid in $(cat \"$3\" \"$4\"); do\n"
            "    until [ \"$(cut -d' ' -f4 /proc/$pid/stat)\" = $PPID ]; do sleep 0.01; done\n"
            "done\n"
            "touch \"$5\"\n" +
                c.end + "\n");
        const pid_t run = in_fork([&] {
            if (!become_subreaper()) return 90;
            const pid_t direct_job = in_fork([] {
                std::ignore = execl("/bin/sleep", "sleep", "300", nullptr);
                return 127;
            });
            std::ofstream(job_pids) << direct_job << "\n";
            const pid_t job_shell = in_fork([&] {
                std::ignore =
                    execl("/bin/sh", "sh", job.c_str(), job_pids.c_str(), go.c_str(), nullptr);
                return 127;
            });
            if (direct_job < 0 || job_shell < 0) return 91;
            while (pids_in(job_pids).size() < 2)
                std::this_thread::sleep_for(10ms);
            const std::vector<std::string> earlier_args{earlier_pids, go, job};
            const auto ended = run_child(earlier, earlier_args, ChildInput::NullDevice, 30s);
            if (!ended || ended->wait_status != 0) return 92;
            const std::vector<std::string> killed_args{killed_pids, go, job_pids, earlier_pids,
                                                       ready};
            const auto outcome = run_child(killed, killed_args, ChildInput::NullDevice, c.limit);
            // The set-up did not make the case: the killed child ran out of
            // time before the others' sleeps were the run's.
            if (!outcome || access(ready.c_str(), F_OK) != 0) return 93;
            if (outcome->timed_out != c.timed_out || outcome->output_over_limit == c.timed_out)
                return 94;
            std::vector<pid_t> spared = pids_in(job_pids);
            for (const pid_t pid : pids_in(earlier_pids))
                spared.push_back(pid);
            int failures = 0;
            for (const pid_t pid : pids_in(killed_pids)) {
                if (!gone(pid)) ++failures;
                // A survivor, stopped or not, would hold the collecting below
                // for good.
                if (kill(pid, SIGKILL) == 0) std::ignore = waitpid(pid, nullptr, 0);
            }
            for (const pid_t pid : spared) {
                if (gone(pid)) ++failures;
                if (kill(pid, SIGKILL) == 0) std::ignore = waitpid(pid, nullptr, 0);
            }
            // The job's and the earlier child's shells.
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            return failures;
        });
        ASSERT_GT(run, 0);
        EXPECT_EQ(how_it_ended(run), "exit status: 0");
    }
}

}  // namespace
}  // namespace pellwick::process
