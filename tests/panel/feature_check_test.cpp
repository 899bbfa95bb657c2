/*
 * Runs the feature check with small shell scripts as the helper, and with a path where no file
 * exists, expecting a plain yes or no each time.
 */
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
    // The third script prints `true` only for the arguments `panel-feature ZUN`, so it checks the
    // call as well. The last prints it after five seconds, past the one-second limit given below.
    const struct {
        const char* script;
        bool available;
    } cases[] = {
        {"echo true", true},
        {R"(printf '\n \ttrue  \n\n')", true},
        {R"([ "$1 $2" = "panel-feature ZUN" ] && echo true)", true},
        {"echo TRUE", false},
        {"echo yes", false},
        {"echo 1", false},
        {"echo true true", false},
        {"echo", false},
        {"echo true; exit 1", false},
        {"echo true; kill -9 $$", false},
        {R"(printf 'true\377')", false},
        {"sleep 5; echo true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        dir.script("helper", c.script);
        EXPECT_EQ(panel_feature_available(dir.path("helper"), 1s), c.available);
    }
}

TEST_F(PanelFeature, AMissingHelperMeansNoFeature) {
    TempDir dir;
    EXPECT_FALSE(panel_feature_available(dir.path("missing"), 1s));
}

}  // namespace
}  // namespace pellwick::panel
