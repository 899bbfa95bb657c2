// Linked as the program is with its static C++ runtime: an exception thrown
// from the C++ runtime's code through the program's frames is caught, with
// every destructor on the way run. The static unwinder finds its tables
// through a call the link answers in the program's own code.
#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

int destroyed = 0;

struct Counted {
    Counted() = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { ++destroyed; }
};

[[gnu::noinline]] void throw_from_runtime(std::size_t index) {
    const Counted counted;
    // std::vector::at throws inside the C++ runtime's own code.
    const std::vector<int> empty;
    // There is no element to read: only the throw matters.
    std::ignore = empty.at(index);
}

[[gnu::noinline]] void pass_through(std::size_t index) {
    const Counted counted;
    throw_from_runtime(index);
}

int fail(const char* what) {
    // The exit status fails the test whether or not the reason is read.
    std::ignore = std::fprintf(stderr, "static_runtime_unwind: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    bool caught = false;
    try {
        pass_through(static_cast<std::size_t>(argc));
    } catch (const std::out_of_range&) {
        caught = true;
    }
    if (!caught) return fail("no exception thrown");
    if (destroyed != 2) return fail("a destructor on the way did not run");
    // The exit status says it passed; the line is for a reader.
    std::ignore = std::puts("all checks passed");
    return 0;
}
