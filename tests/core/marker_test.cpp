#include "core/marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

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
        {.home = "/home/alice",
         .directory = "/home/alice/.zunstats",
         .path = "/home/alice/.zunstats/zunstats_notifications_off"},
        {.home = "/home/alice/",
         .directory = "/home/alice//.zunstats",
         .path = "/home/alice//.zunstats/zunstats_notifications_off"},
        {.home = "/home/../srv/./x",
         .directory = "/home/../srv/./x/.zunstats",
         .path = "/home/../srv/./x/.zunstats/zunstats_notifications_off"},
        {.home = "", .directory = "/.zunstats", .path = "/.zunstats/zunstats_notifications_off"},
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
    const TempDir temp;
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
        {.name = "no marker directory",
         .prepare = [](const std::string& home) { return home; },
         .exists = false},
        {.name = "empty marker directory",
         .prepare =
             [&](const std::string& home) {
                 with_dir(home);
                 return home;
             },
         .exists = false},
        {.name = "empty regular file",
         .prepare =
             [&](const std::string& home) {
                 make_file(with_dir(home));
                 return home;
             },
         .exists = true},
        {.name = "regular file with content",
         .prepare =
             [&](const std::string& home) {
                 make_file(with_dir(home), "ignored");
                 return home;
             },
         .exists = true},
        {.name = "home with trailing slash",
         .prepare =
             [&](const std::string& home) {
                 make_file(with_dir(home));
                 return home + "/";
             },
         .exists = true},
        {.name = "symbolic link to a regular file",
         .prepare =
             [&](const std::string& home) {
                 make_file(home + "/target");
                 fs::create_symlink(home + "/target", with_dir(home));
                 return home;
             },
         .exists = false},
        {.name = "dangling symbolic link",
         .prepare =
             [&](const std::string& home) {
                 fs::create_symlink(home + "/nowhere", with_dir(home));
                 return home;
             },
         .exists = false},
        {.name = "directory",
         .prepare =
             [&](const std::string& home) {
                 fs::create_directory(with_dir(home));
                 return home;
             },
         .exists = false},
        {.name = "FIFO",
         .prepare =
             [&](const std::string& home) {
                 // A FIFO not made leaves a case that fails.
                 std::ignore = ::mkfifo(with_dir(home).c_str(), 0600);
                 return home;
             },
         .exists = false},
        {.name = "marker directory is a symbolic link to a directory holding a marker",
         .prepare =
             [](const std::string& home) {
                 fs::create_directory(home + "/real");
                 make_file(home + "/real/zunstats_notifications_off");
                 fs::create_directory_symlink(home + "/real", home + "/.zunstats");
                 return home;
             },
         .exists = false},
        {.name = "marker directory is a regular file",
         .prepare =
             [](const std::string& home) {
                 make_file(home + "/.zunstats");
                 return home;
             },
         .exists = false},
        {.name = "home reached through a symbolic link",
         .prepare =
             [&](const std::string& home) {
                 make_file(with_dir(home));
                 fs::create_directory_symlink(home, home + "-link");
                 return home + "-link";
             },
         .exists = true},
        // Cut at the NUL, the text would name a directory holding a real marker.
        {.name = "NUL in home",
         .prepare =
             [&](const std::string& home) {
                 make_file(with_dir(home));
                 return home + "/.zunstats" + std::string(1, '\0') + "x";
             },
         .exists = false},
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
