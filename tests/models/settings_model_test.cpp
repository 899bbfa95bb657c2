#include "models/settings_model.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.hpp"

namespace pellwick::models {
namespace {

using namespace std::string_literals;

class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    // Writes `content` byte for byte to a file in the temp dir.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        EXPECT_TRUE(out.good()) << path;
        return path;
    }

    testing::TempDir temp_;
    const std::string dir_ = temp_.root();
};

struct LinesCase {
    std::string content;
    ConfigMap expected;
};

TEST_F(SettingsFiles, LinesBecomeUpperCasedKeysAndTrimmedValues) {
    const LinesCase cases[] = {
        {.content = "", .expected = {}},
        {.content = "notify_customer = Yes\n", .expected = {{"NOTIFY_CUSTOMER", "Yes"}}},
        // Comments only where the trimmed line starts with them.
        {.content = "# NOTIFY_CUSTOMER=yes\n ; A=1\n\t#B=2\n\n   \n", .expected = {}},
        {.content = "NOTIFY_CUSTOMER=yes # on\nK=#1\nL=;2\n",
         .expected = {{"NOTIFY_CUSTOMER", "yes # on"}, {"K", "#1"}, {"L", ";2"}}},
        {.content = "A=\"yes\"\n", .expected = {{"A", "\"yes\""}}},
        {.content = "NOTIFY_CUSTOMER\nB=\n", .expected = {{"B", ""}}},
        {.content = "A=B=C\n=x\n", .expected = {{"A", "B=C"}, {"", "x"}}},
        {.content = "k = Mixed Case  value \na b=1\n",
         .expected = {{"K", "Mixed Case  value"}, {"A B", "1"}}},
        // The last line wins, whatever the case of its key.
        {.content = "NOTIFY_CUSTOMER=no\nnotify_customer=1\n",
         .expected = {{"NOTIFY_CUSTOMER", "1"}}},
        // CRLF endings, and a last line without a line feed.
        {.content = "A=1\r\nB=2\r\nC=3", .expected = {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {.content = "A=1\nC=3\r", .expected = {{"A", "1"}, {"C", "3"}}},
        // A carriage return not followed by a line feed does not end the line.
        {.content = "A=1\rB=2\n", .expected = {{"A", "1\rB=2"}}},
        // Unicode white space and full upper-casing of keys.
        {.content = "\u00A0straße\u3000=\u2003v a l\u2003\n", .expected = {{"STRASSE", "v a l"}}},
        {.content = "\u2028\u0131d=ﬅ\n", .expected = {{"ID", "ﬅ"}}},
        // A byte-order mark is not white space: it stays in the first key.
        {.content = "\xEF\xBB\xBFNOTIFY_CUSTOMER=yes\nB=1\n",
         .expected = {{"\xEF\xBB\xBFNOTIFY_CUSTOMER", "yes"}, {"B", "1"}}},
        // NUL is valid text: it stays inside keys and values.
        {.content = "A=x\0y\nNO\0TE=1\n\0\nB=2\n"s,
         .expected = {{"A", "x\0y"s}, {"NO\0TE"s, "1"}, {"B", "2"}}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content));
        EXPECT_EQ(read_config(write("Pellwick.cfg", c.content)), c.expected);
        EXPECT_EQ(parse_config(c.content), c.expected);
    }
}

TEST_F(SettingsFiles, AnyInvalidUtf8EmptiesTheWholeTable) {
    const std::string contents[] = {
        "NOTIFY_CUSTOMER=yes\nB=\xFF\n",     "NOTIFY_CUSTOMER=yes\n# caf\xE9\n",
        "\xC0\xAF=1\nNOTIFY_CUSTOMER=yes\n", "NOTIFY_CUSTOMER=yes\n;\xED\xA0\x80\n",
        "NOTIFY_CUSTOMER=yes\nB=\xE2\x82",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(::testing::PrintToString(content));
        EXPECT_EQ(read_config(write("Pellwick.cfg", content)), ConfigMap{});
        EXPECT_EQ(parse_config(content), ConfigMap{});
    }
}

TEST_F(SettingsFiles, HugeLinesAreReadWhole) {
    const std::string big(5 << 20, 'v');
    EXPECT_EQ(read_config(write("big.cfg", "A=" + big + "\nB=2\n")),
              (ConfigMap{{"A", big}, {"B", "2"}}));
    // One bad byte far beyond the first read still discards everything.
    EXPECT_EQ(read_config(write("big-bad.cfg", "B=2\nA=" + big + "\xFF\n")), ConfigMap{});
}

TEST_F(SettingsFiles, AnythingButAReadableRegularFileGivesAnEmptyTable) {
    const std::string fifo = dir_ + "/fifo.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link_to_fifo = dir_ + "/link-to-fifo.cfg";
    std::filesystem::create_symlink(fifo, link_to_fifo);
    const std::string sub = dir_ + "/sub.cfg";
    std::filesystem::create_directory(sub);
    write("sub.cfg/inner", "A=1\n");

    std::vector<std::string> paths = {
        dir_ + "/missing.cfg",
        dir_ + "/missing-dir/Pellwick.cfg",
        sub,
        fifo,
        link_to_fifo,
        "/dev/null",
        "/dev/zero",
        write("ok.cfg", "A=1\n") + "\0suffix"s,
        "",
    };
    if (::geteuid() != 0) {
        const std::string locked = write("locked.cfg", "A=1\n");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        paths.push_back(locked);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(::testing::PrintToString(path));
        EXPECT_EQ(read_config(path), ConfigMap{});
    }
    // A link to a regular file is read through.
    const std::string link_to_file = dir_ + "/link.cfg";
    std::filesystem::create_symlink(dir_ + "/ok.cfg", link_to_file);
    EXPECT_EQ(read_config(link_to_file), (ConfigMap{{"A", "1"}}));
}

}  // namespace
}  // namespace pellwick::models
