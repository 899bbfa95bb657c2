#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

namespace pellwick::core {
namespace {

struct TextCase {
    CoreError error;
    std::size_t kind_index;  // position of the kind in the union
    std::string text;
};

TEST(CoreErrorText, EveryKindRendersItsFixedLine) {
    const TextCase cases[] = {
        {.error = CoreError::configuration("bad key"),
         .kind_index = 0,
         .text = "Configuration error: bad key"},
        {.error = CoreError::database("locked"), .kind_index = 1, .text = "Database error: locked"},
        {.error = CoreError::io(2),
         .kind_index = 2,
         .text = "IO error: No such file or directory (os error 2)"},
        {.error = CoreError::parse("line 3"), .kind_index = 3, .text = "Parse error: line 3"},
        {.error = CoreError::plugin("cpapi", "exit 1"),
         .kind_index = 4,
         .text = "Plugin error: cpapi: exit 1"},
        {.error = CoreError::plugin_timeout("cpapi", 30),
         .kind_index = 5,
         .text = "Plugin timeout: cpapi exceeded 30s"},
        {.error = CoreError::plugin_timeout("p", UINT64_MAX),
         .kind_index = 5,
         .text = "Plugin timeout: p exceeded 18446744073709551615s"},
        {.error = CoreError::plugin_schema("cpapi", "no table"),
         .kind_index = 6,
         .text = "Plugin cpapi hit DB schema error: no table"},
        {.error = CoreError::unsupported_version(0),
         .kind_index = 7,
         .text = "ZUN version 0 not supported"},
        {.error = CoreError::unsupported_version(UINT32_MAX),
         .kind_index = 7,
         .text = "ZUN version 4294967295 not supported"},
        {.error = CoreError::user_not_found("alice"),
         .kind_index = 8,
         .text = "User not found: alice"},
        {.error = CoreError::user_not_found(""), .kind_index = 8, .text = "User not found: "},
        {.error = CoreError::user_lookup("bob", 5),
         .kind_index = 9,
         .text = "User lookup failed for bob: errno 5"},
        {.error = CoreError::user_lookup("bob", -1),
         .kind_index = 9,
         .text = "User lookup failed for bob: errno -1"},
        {.error = CoreError::user_lookup("x", INT32_MIN),
         .kind_index = 9,
         .text = "User lookup failed for x: errno -2147483648"},
        {.error = CoreError::chart("empty series"),
         .kind_index = 10,
         .text = "Chart error: empty series"},
        {.error = CoreError::migration("step 4"),
         .kind_index = 11,
         .text = "Migration error: step 4"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind.index(), c.kind_index);
        EXPECT_EQ(to_text(c.error), c.text);
    }
}

TEST(CoreErrorText, TextsAreInsertedVerbatim) {
    // No escaping, trimming or truncation of what the value carries.
    const std::string odd = std::string(" a\tb: {c}\n\0d", 12);
    EXPECT_EQ(to_text(CoreError::user_not_found(odd)), "User not found: " + odd);
    EXPECT_EQ(to_text(CoreError::plugin(odd, odd)), "Plugin error: " + odd + ": " + odd);
}

}  // namespace
}  // namespace pellwick::core
