#include "panel/feature_check.hpp"

#include <gtest/gtest.h>

#include "common/test_support.hpp"

namespace pellwick::panel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Every run leaves no descriptor and no child behind.
class PanelFeature : public testing::ChildHygiene {};

TEST_F(PanelFeature, OnlyATrimmedTrueFromASuccessfulRunCounts) {
    const struct {
        const char* script;
        bool available;
    } cases[] = {
        {.script = "echo true", .available = true},
        {.script = R"(printf '\n \ttrue  \n\n')", .available = true},
        {.script = R"([ "$1 $2" = "panel-feature ZUN" ] && echo true)", .available = true},
        {.script = "echo TRUE", .available = false},
        {.script = "echo yes", .available = false},
        {.script = "echo 1", .available = false},
        {.script = "echo true true", .available = false},
        {.script = "echo", .available = false},
        {.script = "echo true; exit 1", .available = false},
        {.script = "echo true; kill -9 $$", .available = false},
        {.script = R"(printf 'true\377')", .available = false},
        {.script = "sleep 5; echo true", .available = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir const dir;
        dir.script("helper", c.script);
        EXPECT_EQ(panel_feature_available(dir.path("helper"), 1s), c.available);
    }
}

TEST_F(PanelFeature, AMissingHelperMeansNoFeature) {
    TempDir const dir;
    EXPECT_FALSE(panel_feature_available(dir.path("missing"), 1s));
}

}  // namespace
}  // namespace pellwick::panel
