// Times two commands against each other, run by run: each pair runs both,
// in alternating order, so that drift in the machine's load falls on both
// alike. Prints one line: the median wall time of each command in ms, the
// median of the per-pair ratios, and the first command's peak RSS in KiB
// (the largest of a few runs of its own, through peak_rss beside this
// program, which alone can tell the command's peak from this program's).
// Usage: paired_runs PAIRS -- COMMAND_A... -- COMMAND_B...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int WARM_UP_PAIRS = 5;
constexpr int PEAK_RSS_RUNS = 3;

// One run with its output thrown away; nothing when it cannot start or does
// not exit with status 0, since then it did not do what is being timed.
std::optional<double> run_once(const std::vector<char*>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The command's peak RSS in KiB as peak_rss reports it; nothing when it
// cannot be run or fails.
std::optional<long> peak_rss_kib(const std::vector<char*>& argv) {
    static std::string peak_rss =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "peak_rss").string();
    std::vector<char*> command{peak_rss.data()};
    command.insert(command.end(), argv.begin(), argv.end());
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, command[0], &actions, nullptr, command.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; error == 0 && (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::atol(text.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int usage() {
    std::fputs("usage: paired_runs PAIRS -- COMMAND_A... -- COMMAND_B...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::string(argv[2]) != "--") return usage();
    const int pairs = std::atoi(argv[1]);
    std::vector<char*> a;
    std::vector<char*> b;
    int i = 3;
    for (; i < argc && std::string(argv[i]) != "--"; ++i)
        a.push_back(argv[i]);
    for (++i; i < argc; ++i)
        b.push_back(argv[i]);
    if (pairs <= 0 || a.empty() || b.empty()) return usage();
    a.push_back(nullptr);
    b.push_back(nullptr);

    std::vector<double> a_ms;
    std::vector<double> b_ms;
    std::vector<double> ratios;
    for (int pair = -WARM_UP_PAIRS; pair < pairs; ++pair) {
        const bool a_first = pair % 2 == 0;
        const std::optional<double> first = run_once(a_first ? a : b);
        const std::optional<double> second = run_once(a_first ? b : a);
        if (!first || !second) {
            const bool a_failed = a_first ? !first : !second;
            std::fprintf(stderr, "paired_runs: %s did not exit with status 0\n",
                         a_failed ? a[0] : b[0]);
            return 1;
        }
        const double ta = a_first ? *first : *second;
        const double tb = a_first ? *second : *first;
        if (pair < 0) continue;
        a_ms.push_back(ta);
        b_ms.push_back(tb);
        ratios.push_back(ta / tb);
    }
    long peak = 0;
    for (int run = 0; run < PEAK_RSS_RUNS; ++run) {
        const std::optional<long> kib = peak_rss_kib(a);
        if (!kib) {
            std::fprintf(stderr, "paired_runs: %s did not exit with status 0 under peak_rss\n",
                         a[0]);
            return 1;
        }
        peak = std::max(peak, *kib);
    }
    std::printf("%.3f %.3f %.3f %ld\n", median(a_ms), median(b_ms), median(ratios), peak);
    return 0;
}
