// Times two commands against each other, run by run: each pair runs both,
// in alternating order, so that drift in the machine's load falls on both
// alike. Prints one line: the median wall time of each command in ms, the
// median of the per-pair ratios, and the first command's peak RSS in KiB.
// Usage: paired_runs PAIRS -- COMMAND_A... -- COMMAND_B...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int WARM_UP_PAIRS = 5;

struct Timed {
    double ms;
    long peak_rss_kib;
};

// One run with its output thrown away; nothing when it cannot start or does
// not exit with status 0, since then it did not do what is being timed.
std::optional<Timed> run_once(const std::vector<char*>& argv) {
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
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Timed{std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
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
    long peak_rss_kib = 0;
    for (int pair = -WARM_UP_PAIRS; pair < pairs; ++pair) {
        const bool a_first = pair % 2 == 0;
        std::optional<Timed> first = run_once(a_first ? a : b);
        std::optional<Timed> second = run_once(a_first ? b : a);
        if (!first || !second) {
            const bool a_failed = a_first ? !first : !second;
            std::fprintf(stderr, "paired_runs: %s did not exit with status 0\n",
                         a_failed ? a[0] : b[0]);
            return 1;
        }
        const Timed& ta = a_first ? *first : *second;
        const Timed& tb = a_first ? *second : *first;
        peak_rss_kib = std::max(peak_rss_kib, ta.peak_rss_kib);
        if (pair < 0) continue;
        a_ms.push_back(ta.ms);
        b_ms.push_back(tb.ms);
        ratios.push_back(ta.ms / tb.ms);
    }
    std::printf("%.3f %.3f %.3f %ld\n", median(a_ms), median(b_ms), median(ratios), peak_rss_kib);
    return 0;
}
