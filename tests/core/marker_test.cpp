#include "core/marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/test_support.hpp"

namespace pellwick::core {
namespace {

using testing::open_descriptors;
using testing::TempDir;

TEST(MarkerLocation, IsPlainConcatenation) {
    struct Case {
        std::string home;
        std::string directory;
        std::string path;
    };
    const Case cases[] = {
        {"/home/alice", "/home/alice/.zunstats",
         "/home/alice/.zunstats/zunstats_notifications_off"},
        {"/home/alice/", "/home/alice//.zunstats",
         "/home/alice//.zunstats/zunstats_notifications_off"},
        {"/home/../srv/./x", "/home/../srv/./x/.zunstats",
         "/home/../srv/./x/.zunstats/zunstats_notifications_off"},
        {"", "/.zunstats", "/.zunstats/zunstats_notifications_off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const MarkerLocation location = marker_location(c.home);
        EXPECT_EQ(location.directory, c.directory);
        EXPECT_EQ(location.path, c.path);
    }
}

void make_file(const std::string& path, const std::string& content = "") {
    std::ofstream(path) << content;
}

TEST(MarkerExists, OnlyARegularFileReachedWithoutSymbolicLinksCounts) {
    TempDir temp;
    ASSERT_TRUE(temp.ok());
    namespace fs = std::filesystem;

    struct Case {
        std::string name;
        // Prepares `home` (already created); answers the home text to test.
        std::function<std::string(const std::string& home)> prepare;
        bool exists;
    };
    const auto with_dir = [](const std::string& home) {
        fs::create_directory(home + "/.zunstats");
        return home + "/.zunstats/zunstats_notifications_off";
    };
    const Case cases[] = {
        {"no marker directory", [](const std::string& home) { return home; }, false},
        {"empty marker directory",
         [&](const std::string& home) {
             with_dir(home);
             return home;
         },
         false},
        {"empty regular file",
         [&](const std::string& home) {
             make_file(with_dir(home));
             return home;
         },
         true},
        {"regular file with content",
         [&](const std::string& home) {
             make_file(with_dir(home), "ignored");
             return home;
         },
         true},
        {"home with trailing slash",
         [&](const std::string& home) {
             make_file(with_dir(home));
             return home + "/";
         },
         true},
        {"symbolic link to a regular file",
         [&](const std::string& home) {
             make_file(home + "/target");
             fs::create_symlink(home + "/target", with_dir(home));
             return home;
         },
         false},
        {"dangling symbolic link",
         [&](const std::string& home) {
             fs::create_symlink(home + "/nowhere", with_dir(home));
             return home;
         },
         false},
        {"directory",
         [&](const std::string& home) {
             fs::create_directory(with_dir(home));
             return home;
         },
         false},
        {"FIFO",
         [&](const std::string& home) {
             ::mkfifo(with_dir(home).c_str(), 0600);
             return home;
         },
         false},
        {"marker directory is a symbolic link to a directory holding a marker",
         [](const std::string& home) {
             fs::create_directory(home + "/real");
             make_file(home + "/real/zunstats_notifications_off");
             fs::create_directory_symlink(home + "/real", home + "/.zunstats");
             return home;
         },
         false},
        {"marker directory is a regular file",
         [](const std::string& home) {
             make_file(home + "/.zunstats");
             return home;
         },
         false},
        {"home reached through a symbolic link",
         [&](const std::string& home) {
             make_file(with_dir(home));
             fs::create_directory_symlink(home, home + "-link");
             return home + "-link";
         },
         true},
        // Cut at the NUL, the text would name a directory holding a real marker.
        {"NUL in home",
         [&](const std::string& home) {
             make_file(with_dir(home));
             return home + "/.zunstats" + std::string(1, '\0') + "x";
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = temp.root() + "/home" + std::to_string(n++);
        ASSERT_TRUE(fs::create_directory(home));
        const std::string tested = c.prepare(home);
        const auto fds = open_descriptors();
        EXPECT_EQ(marker_exists(tested), c.exists);
        EXPECT_EQ(open_descriptors(), fds);
    }
}

}  // namespace
}  // namespace pellwick::core
