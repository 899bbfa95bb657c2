#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/test_support.hpp"
#include "process/captured_run.hpp"
#include "process/child_process.hpp"
#include "process/descendants.hpp"
#include "process/stop_signals.hpp"
#include "process/wait_status.hpp"

namespace pellwick::process {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundReaper;
using testing::ChildHygiene;
using testing::TempDir;

std::string big_pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return data;
}

TEST(DescribeWaitStatus, WordsExitsAndSignals) {
    const struct {
        int status;
        std::string words;
    } cases[] = {
        {W_EXITCODE(0, 0), "exit status: 0"},
        {W_EXITCODE(1, 0), "exit status: 1"},
        {W_EXITCODE(255, 0), "exit status: 255"},
        {W_EXITCODE(0, SIGKILL), "signal: 9 (SIGKILL)"},
        {W_EXITCODE(0, SIGTERM), "signal: 15 (SIGTERM)"},
        {W_EXITCODE(0, SIGPIPE), "signal: 13 (SIGPIPE)"},
        {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "signal: 11 (SIGSEGV) (core dumped)"},
        {W_EXITCODE(0, SIGABRT) | WCOREFLAG, "signal: 6 (SIGABRT) (core dumped)"},
        // A real-time signal has no conventional name.
        {W_EXITCODE(0, SIGRTMIN + 6), "signal: " + std::to_string(SIGRTMIN + 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_wait_status(c.status), c.words) << c.status;
}

class CapturedRunTest : public ChildHygiene {};

TEST_F(CapturedRunTest, ProgramsThatCannotStartGiveTheirErrno) {
    const struct {
        std::string program;
        int error;
    } cases[] = {
        {dir_.path("missing"), ENOENT},
        {dir_.write("not-executable", "#!/bin/sh\necho ran\n", 0644), EACCES},
        {dir_.path(""), EACCES},  // the directory itself
        {dir_.write("bad-interpreter", "#!/nonexistent/sh\n", 0755), ENOENT},
    };
    for (const auto& c : cases) {
        const auto run = run_captured(c.program, {}, testing::TIME_LIMIT);
        ASSERT_FALSE(run.has_value()) << c.program;
        EXPECT_EQ(run.error(), c.error) << c.program;
    }
}

TEST_F(CapturedRunTest, FinishedRunsCarryStatusAndBothOutputsUnchanged) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(setenv("PELLWICK_FAKE_MARK", "inherited value", 1), 0);

    const struct {
        std::string name;
        std::string body;
        std::vector<std::string> args;
        std::string status;
        std::string out;
        std::string err;
    } cases[] = {
        {"exit-1", "echo out; echo err >&2; exit 1", {}, "exit status: 1", "out\n", "err\n"},
        {"terminated",
         "echo partial; kill -TERM $$; echo after",
         {},
         "signal: 15 (SIGTERM)",
         "partial\n",
         ""},
        {"reads-stdin",
         "if read line; then echo \"read:$line\"; else echo eof; fi",
         {},
         "exit status: 0",
         "eof\n",
         ""},
        {"args",
         "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done",
         {"two words", "$HOME", "a;b|c&&d `x`", "'q'\"", "*", "", "back\\slash", "-n", "\n"},
         "exit status: 0",
         "[two words]\n[$HOME]\n[a;b|c&&d `x`]\n['q'\"]\n[*]\n[]\n[back\\slash]\n[-n]\n[\n]\n",
         ""},
        {"raw-bytes",
         "printf 'ab\\377\\000cd'; printf '\\342\\202' >&2",
         {},
         "exit status: 0",
         std::string("ab\xFF\0cd", 6),
         "\xE2\x82"},
        {"environment",
         "printf %s \"$PELLWICK_FAKE_MARK\"; pwd >&2",
         {},
         "exit status: 0",
         "inherited value",
         std::string(cwd) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_captured(dir_.script(c.name, c.body), c.args, testing::TIME_LIMIT);
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_EQ(describe_wait_status(run->wait_status), c.status);
        EXPECT_EQ(succeeded(*run), c.status == "exit status: 0");
        EXPECT_EQ(run->out, c.out);
        EXPECT_EQ(run->err, c.err);
    }
    unsetenv("PELLWICK_FAKE_MARK");
}

TEST_F(CapturedRunTest, ChildOverItsLimitEndsAsKilledWithWhatItWrote) {
    const auto run = run_captured(
        dir_.script("hangs", "echo partial; echo warning >&2; exec sleep 30"), {}, 500ms);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(describe_wait_status(run->wait_status), "signal: 9 (SIGKILL)");
    EXPECT_FALSE(succeeded(*run));
    EXPECT_EQ(run->out, "partial\n");
    EXPECT_EQ(run->err, "warning\n");
}

TEST_F(CapturedRunTest, FailureTextsTellWhenTheTimeLimitEndedTheRun) {
    const auto hung = run_captured(dir_.script("hangs", "echo why >&2; exec sleep 30"), {}, 1s);
    ASSERT_TRUE(hung.has_value()) << hung.error();
    EXPECT_EQ(hung->time_out_note, "timed out after 1s");
    EXPECT_EQ(with_time_out_note(*hung, "why\n"), "timed out after 1s; why\n");
    EXPECT_EQ(with_time_out_note(*hung, ""), "timed out after 1s");

    const auto failed = run_captured(dir_.script("fails", "echo why >&2; exit 1"), {}, 1s);
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_EQ(failed->time_out_note, "");
    EXPECT_EQ(with_time_out_note(*failed, "why\n"), "why\n");
}

TEST_F(CapturedRunTest, StatusThatCannotBeCollectedIsAnError) {
    // With SIGCHLD ignored the kernel collects children itself.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    const auto run = run_captured(dir_.script("quick", "echo hi"), {}, testing::TIME_LIMIT);
    sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), ECHILD);
}

// The primitive under both ways of noticing the child's end.
class ChildProcessTest : public ChildHygiene, public ::testing::WithParamInterface<ExitWatch> {
  protected:
    ChildOutcome run(const std::string& program, std::vector<std::string> args = {},
                     std::chrono::milliseconds limit = 30s,
                     ChildInput input = ChildInput::NullDevice) {
        auto outcome = run_child(program, args, input, limit, GetParam());
        EXPECT_TRUE(outcome.has_value()) << outcome.error().error;
        return outcome.value_or(ChildOutcome{});
    }
};

INSTANTIATE_TEST_SUITE_P(Watch, ChildProcessTest,
                         ::testing::Values(ExitWatch::Auto, ExitWatch::PollingOnly),
                         [](const auto& watch) {
                             return watch.param == ExitWatch::Auto ? "Auto" : "PollingOnly";
                         });

TEST_P(ChildProcessTest, PipeFilledBeforeTheOtherIsWrittenDoesNotBlock) {
    const std::string big = big_pattern(1 << 20);
    const std::string data = dir_.write("big", big);
    const struct {
        std::string name;
        std::string body;
        std::string out;
        std::string err;
    } cases[] = {
        {"stderr-first", "cat \"$1\" >&2; printf done", "done", big},
        {"stdout-first", "cat \"$1\"; printf done >&2", big, "done"},
        {"both-large", "cat \"$1\" >&2; cat \"$1\"", big, big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = run(dir_.script(c.name, c.body), {data});
        EXPECT_EQ(describe_wait_status(outcome.wait_status), "exit status: 0");
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.out.size(), c.out.size());
        EXPECT_TRUE(outcome.out == c.out);
        EXPECT_EQ(outcome.err.size(), c.err.size());
        EXPECT_TRUE(outcome.err == c.err);
    }
}

TEST_P(ChildProcessTest, ChildOverItsLimitIsKilledAndCollected) {
    const ChildOutcome outcome =
        run(dir_.script("hangs", "echo partial; exec sleep 30"), {}, 500ms);
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == SIGKILL);
    EXPECT_EQ(outcome.out, "partial\n");
}

// However much a child writes, a run keeps at most the limit of each output:
// past it the child is killed at once, well before its time limit.
TEST_P(ChildProcessTest, OutputPastTheLimitEndsTheChild) {
    const std::string limit = std::to_string(CAPTURED_OUTPUT_LIMIT);
    const std::string one_over = std::to_string(CAPTURED_OUTPUT_LIMIT + 1);
    const struct {
        std::string name;
        std::string body;
        bool over_limit;
        std::size_t out;
        std::size_t err;
    } cases[] = {
        {"floods-stdout", "echo note >&2; exec yes", true, CAPTURED_OUTPUT_LIMIT, 5},
        {"floods-stderr", "echo note; exec yes >&2", true, 5, CAPTURED_OUTPUT_LIMIT},
        {"exactly-the-limit", "exec head -c " + limit + " /dev/zero", false, CAPTURED_OUTPUT_LIMIT,
         0},
        {"one-byte-over", "exec head -c " + one_over + " /dev/zero >&2", true, 0,
         CAPTURED_OUTPUT_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = run(dir_.script(c.name, c.body));
        EXPECT_EQ(outcome.output_over_limit, c.over_limit);
        EXPECT_EQ(describe_wait_status(outcome.wait_status),
                  c.over_limit ? "signal: 9 (SIGKILL)" : "exit status: 0");
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_FALSE(outcome.left_running);
        EXPECT_EQ(outcome.out.size(), c.out);
        EXPECT_EQ(outcome.err.size(), c.err);
        // Grown in steps that land on the limit, never past it.
        EXPECT_LE(outcome.out.capacity(), CAPTURED_OUTPUT_LIMIT);
        EXPECT_LE(outcome.err.capacity(), CAPTURED_OUTPUT_LIMIT);
    }
}

TEST_P(ChildProcessTest, BackgroundProcessHoldingTheOutputDoesNotHoldTheRun) {
    const struct {
        std::string name;
        std::string tail;
        bool timed_out;
    } cases[] = {
        {"exits", "echo after; echo note >&2", false},
        {"hangs", "echo after; echo note >&2; exec sleep 30", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid_file = dir_.path(c.name + ".pid");
        BackgroundReaper reaper(pid_file);
        const ChildOutcome outcome =
            run(dir_.script(c.name, "echo before; sleep 300 & echo $! > \"$1\"; " + c.tail),
                {pid_file}, c.timed_out ? 500ms : 30s);
        EXPECT_EQ(outcome.timed_out, c.timed_out);
        EXPECT_EQ(outcome.out, "before\nafter\n");
        EXPECT_EQ(outcome.err, "note\n");
        // The run ended without waiting for it.
        EXPECT_TRUE(reaper.alive());
    }
}

// Once the child has ended, what a background process it left still writes
// to the inherited pipes is kept for a short grace, so that output the child
// handed on just before it ended is not lost.
TEST_P(ChildProcessTest, OutputWrittenJustAfterTheChildEndsIsKept) {
    const ChildOutcome outcome =
        run(dir_.script("hands-on", "(sleep 0.01; echo late; echo late >&2) & echo early"));
    EXPECT_EQ(describe_wait_status(outcome.wait_status), "exit status: 0");
    EXPECT_EQ(outcome.out, "early\nlate\n");
    EXPECT_EQ(outcome.err, "late\n");
}

TEST_P(ChildProcessTest, ChildSeesOnlyTheStandardDescriptors) {
    // A descriptor opened without close-on-exec, as a library might.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    const std::string lister = dir_.script("list-fds", "exec ls /proc/self/fd");
    for (const ChildInput input : {ChildInput::NullDevice, ChildInput::Inherited}) {
        // ls's own handle on the directory is the 3.
        EXPECT_EQ(run(lister, {}, 30s, input).out, "0\n1\n2\n3\n");
    }
    close(stray);
}

TEST_P(ChildProcessTest, StandardInputIsTheNullDeviceOrInherited) {
    const std::string input_file = dir_.write("input", "from the caller\n");
    const int saved = dup(STDIN_FILENO);
    const int replacement = open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(replacement, 0);
    ASSERT_EQ(dup2(replacement, STDIN_FILENO), STDIN_FILENO);
    close(replacement);

    const std::string cat = dir_.script("cat", "exec cat");
    const std::string from_null = run(cat, {}, 30s, ChildInput::NullDevice).out;
    const std::string inherited = run(cat, {}, 30s, ChildInput::Inherited).out;

    if (saved >= 0) {
        dup2(saved, STDIN_FILENO);
        close(saved);
    } else {
        close(STDIN_FILENO);
    }
    EXPECT_EQ(from_null, "");
    EXPECT_EQ(inherited, "from the caller\n");
}

// A copy of this process that runs `body` and ends with its result; the
// test collects it.
pid_t in_fork(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

pid_t read_pid_when_written(const std::string& file) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

void reset_stop_signals() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
}

class StopSignalTest : public ChildHygiene {};

TEST_F(StopSignalTest, RunningChildIsKilledAndCollectedThenTheRunEndsByTheSignal) {
    const std::string hangs = dir_.script("hangs", "echo $$ > \"$1\"; exec sleep 300");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string pid_file = dir_.path("child" + std::to_string(signal) + ".pid");
        const pid_t run = in_fork([&] {
            reset_stop_signals();
            process::install_stop_signal_handlers();
            const std::vector<std::string> args{pid_file};
            // The signal ends this process before the run returns.
            std::ignore = run_child(hangs, args, ChildInput::NullDevice, 60s);
            return 0;
        });
        ASSERT_GT(run, 0);
        const pid_t child = read_pid_when_written(pid_file);
        EXPECT_GT(child, 0);
        kill(run, signal);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_EQ(describe_wait_status(status), describe_wait_status(W_EXITCODE(0, signal)));
        // Collected by the run, not left to the system.
        EXPECT_TRUE(child > 0 && kill(child, 0) != 0 && errno == ESRCH);
    }
}

// The pids a script wrote to `file`, one a line.
std::vector<pid_t> pids_in(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid = 0; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// A script that leaves a child in the background, one in a session of its
// own (setsid), a grandchild under a shell of its own and one that ignores
// SIGTERM, writing their pids to "$1", then does `tail`.
constexpr std::size_t DESCENDANTS_LEFT = 5;
std::string leaves_descendants(const TempDir& dir, const std::string& name,
                               const std::string& tail) {
    return dir.script(name,
                      "sleep 300 & echo $! >> \"$1\"\n"
                      "setsid sleep 300 & echo $! >> \"$1\"\n"
                      "sh -c 'sleep 300 & echo $! >> \"$1\"; wait' sh \"$1\" & echo $! >> \"$1\"\n"
                      "sh -c \"trap '' TERM; exec sleep 300\" & echo $! >> \"$1\"\n"
                      "while [ $(wc -l < \"$1\") -lt 5 ]; do sleep 0.01; done\n" +
                          tail);
}

// Whether `pid` is gone entirely: neither running nor waiting to be
// collected.
bool gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// As the program runs: the subreaper of its descendants. When a child is
// killed, by its time limit or its output limit, what it started goes with
// it and is collected; after a child that ended on its own, what it left
// running stays.
class DescendantsTest : public ChildHygiene {};

TEST_F(DescendantsTest, AKilledChildsDescendantsAreKilledAndCollected) {
    const struct {
        std::string name;
        std::string tail;
        std::chrono::milliseconds limit;
        bool killed;
    } cases[] = {
        {"time-limit", "exec sleep 30", 1s, true},
        {"output-limit", "exec yes", 30s, true},
        {"ends-on-its-own", "exit 0", 30s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid_file = dir_.path(c.name + ".pids");
        const std::string program = leaves_descendants(dir_, c.name, c.tail);
        const pid_t run = in_fork([&] {
            if (!become_subreaper()) return 90;
            const std::vector<std::string> args{pid_file};
            static_cast<void>(run_child(program, args, ChildInput::NullDevice, c.limit));
            const std::vector<pid_t> left = pids_in(pid_file);
            if (left.size() != DESCENDANTS_LEFT) return 91;
            int failures = 0;
            for (const pid_t pid : left) {
                if (gone(pid) != c.killed) ++failures;
                // Ours to end here either way, so the test leaves nothing.
                if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            }
            return failures;
        });
        ASSERT_GT(run, 0);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_EQ(describe_wait_status(status), "exit status: 0");
    }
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
        {"a later tick", {.tick = 501, .pid = 10}, killed, PID_MAX, true},
        {"an earlier tick", {.tick = 499, .pid = 2000}, killed, PID_MAX, false},
        {"same tick, higher id", {.tick = 500, .pid = 1001}, killed, PID_MAX, true},
        {"same tick, lower id", {.tick = 500, .pid = 999}, killed, PID_MAX, false},
        {"same tick, the ids went round after the killed child",
         {.tick = 500, .pid = 301},
         {.tick = 500, .pid = 32760},
         PID_MAX,
         true},
        {"same tick, the ids went round before the killed child",
         {.tick = 500, .pid = 32760},
         {.tick = 500, .pid = 301},
         PID_MAX,
         false},
        {"the killed child's own id", killed, killed, PID_MAX, false},
        {"its start not known", {.tick = 501, .pid = 0}, killed, PID_MAX, false},
        {"the killed child's start not known", {.tick = 501, .pid = 10}, {}, PID_MAX, false},
        {"same tick, pid_max not known", {.tick = 500, .pid = 1001}, killed, 0, false},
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
                execl("/bin/sleep", "sleep", "300", nullptr);
                return 127;
            });
            std::ofstream(job_pids) << direct_job << "\n";
            const pid_t job_shell = in_fork([&] {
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
            for (const pid_t pid : pids_in(killed_pids))
                if (!gone(pid)) ++failures;
            for (const pid_t pid : spared) {
                if (gone(pid)) ++failures;
                if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            }
            // The job's and the earlier child's shells.
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            return failures;
        });
        ASSERT_GT(run, 0);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_EQ(describe_wait_status(status), "exit status: 0");
    }
}

// A stop signal ends the child's descendants with it before the run ends.
TEST_F(StopSignalTest, TheRunningChildsDescendantsEndWithIt) {
    const std::string pid_file = dir_.path("stopped.pids");
    const std::string program = leaves_descendants(dir_, "stopped", "exec sleep 300");
    const pid_t run = in_fork([&] {
        reset_stop_signals();
        process::install_stop_signal_handlers();
        if (!become_subreaper()) return 90;
        const std::vector<std::string> args{pid_file};
        static_cast<void>(run_child(program, args, ChildInput::NullDevice, 60s));
        return 0;
    });
    ASSERT_GT(run, 0);
    std::vector<pid_t> left;
    for (int i = 0; i < 1000 && left.size() < DESCENDANTS_LEFT; ++i) {
        std::this_thread::sleep_for(10ms);
        left = pids_in(pid_file);
    }
    ASSERT_EQ(left.size(), DESCENDANTS_LEFT);
    kill(run, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_EQ(describe_wait_status(status), describe_wait_status(W_EXITCODE(0, SIGTERM)));
    for (const pid_t pid : left) {
        EXPECT_TRUE(gone(pid)) << pid;
        kill(pid, SIGKILL);
    }
}

// The child is started with the signal mask the caller had and the signals
// the caller ignores still ignored, not with what the run holds or catches.
// In a forked copy of this process: `prepare`, then a child run that prints
// the signals it has blocked and ignored. Answers what `prepare` said, then
// the child's "SigBlk:" and "SigIgn:" lines.
std::string signals_seen_by_child(const TempDir& dir, const std::function<std::string()>& prepare) {
    const std::string lister =
        dir.script("lister", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
    const std::string report = dir.path("report");
    const pid_t run = in_fork([&] {
        const std::string said = prepare();
        const auto outcome = run_child(lister, {}, ChildInput::NullDevice, 30s);
        std::ofstream(report) << said << (outcome ? outcome->out : "no outcome");
        return 0;
    });
    EXPECT_GT(run, 0);
    int status = 0;
    EXPECT_EQ(waitpid(run, &status, 0), run);
    EXPECT_EQ(status, 0);
    return testing::read_file(report);
}

struct SignalSets {
    unsigned long long blocked = 0;
    unsigned long long ignored = 0;
};

SignalSets parse_signal_sets(std::istream& in) {
    std::string blocked_key;
    std::string ignored_key;
    SignalSets sets;
    in >> blocked_key >> std::hex >> sets.blocked >> ignored_key >> sets.ignored;
    EXPECT_EQ(blocked_key, "SigBlk:");
    EXPECT_EQ(ignored_key, "SigIgn:");
    return sets;
}

unsigned long long bit(int signal) {
    return 1ULL << (signal - 1);
}

TEST_F(StopSignalTest, ChildGetsTheCallersMaskAndIgnoredSignals) {
    std::istringstream in(signals_seen_by_child(dir_, [] {
        reset_stop_signals();
        ::signal(SIGHUP, SIG_IGN);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_SETMASK, &usr1, nullptr);
        process::install_stop_signal_handlers();
        ::signal(SIGXFSZ, SIG_DFL);
        process::ignore_file_size_signal();
        struct sigaction hup{};
        sigaction(SIGHUP, nullptr, &hup);
        return std::string(hup.sa_handler == SIG_IGN ? "hup ignored\n" : "hup caught\n");
    }));
    std::string hup;
    std::getline(in, hup);
    EXPECT_EQ(hup, "hup ignored");
    const SignalSets sets = parse_signal_sets(in);
    EXPECT_EQ(sets.blocked, bit(SIGUSR1));
    EXPECT_NE(sets.ignored & bit(SIGHUP), 0U);
    EXPECT_EQ(sets.ignored & (bit(SIGTERM) | bit(SIGINT)), 0U);
    // Ignored for ourselves only: the child gets the caller's default back.
    EXPECT_EQ(sets.ignored & bit(SIGXFSZ), 0U);
}

TEST_F(StopSignalTest, AFileSizeSignalTheCallerIgnoresStaysIgnoredInTheChild) {
    std::istringstream in(signals_seen_by_child(dir_, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        process::ignore_file_size_signal();
        return std::string();
    }));
    EXPECT_NE(parse_signal_sets(in).ignored & bit(SIGXFSZ), 0U);
}

}  // namespace
}  // namespace pellwick::process
