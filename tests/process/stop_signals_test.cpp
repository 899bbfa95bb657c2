#include "process/stop_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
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
#include "process/child_process.hpp"
#include "process/descendants.hpp"
#include "process/process_test_support.hpp"
#include "process/wait_status.hpp"

namespace pellwick::process {
namespace {

using namespace std::chrono_literals;
using testing::ChildHygiene;
using testing::TempDir;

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
        std::ignore = ::signal(signal, SIG_DFL);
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
        std::ignore = kill(run, signal);
        EXPECT_EQ(how_it_ended(run), describe_wait_status(W_EXITCODE(0, signal)));
        // Collected by the run, not left to the system.
        EXPECT_TRUE(child > 0 && kill(child, 0) != 0 && errno == ESRCH);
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
        // The signal ends this process before the run returns.
        std::ignore = run_child(program, args, ChildInput::NullDevice, 60s);
        return 0;
    });
    ASSERT_GT(run, 0);
    std::vector<pid_t> left;
    for (int i = 0; i < 1000 && left.size() < DESCENDANTS_LEFT; ++i) {
        std::this_thread::sleep_for(10ms);
        left = pids_in(pid_file);
    }
    ASSERT_EQ(left.size(), DESCENDANTS_LEFT);
    std::ignore = kill(run, SIGTERM);
    EXPECT_EQ(how_it_ended(run), describe_wait_status(W_EXITCODE(0, SIGTERM)));
    for (const pid_t pid : left) {
        EXPECT_TRUE(gone(pid)) << pid;
        std::ignore = kill(pid, SIGKILL);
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
    EXPECT_EQ(how_it_ended(run), "exit status: 0");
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
        std::ignore = ::signal(SIGHUP, SIG_IGN);
        sigset_t usr1;
        std::ignore = sigemptyset(&usr1);
        std::ignore = sigaddset(&usr1, SIGUSR1);
        std::ignore = sigprocmask(SIG_SETMASK, &usr1, nullptr);
        process::install_stop_signal_handlers();
        std::ignore = ::signal(SIGXFSZ, SIG_DFL);
        process::ignore_file_size_signal();
        struct sigaction hup{};
        std::ignore = sigaction(SIGHUP, nullptr, &hup);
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
        std::ignore = ::signal(SIGXFSZ, SIG_IGN);
        process::ignore_file_size_signal();
        return std::string();
    }));
    EXPECT_NE(parse_signal_sets(in).ignored & bit(SIGXFSZ), 0U);
}

}  // namespace
}  // namespace pellwick::process
