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
        {CoreError::configuration("bad key"), 0, "Configuration error: bad key"},
        {CoreError::database("locked"), 1, "Database error: locked"},
        {CoreError::io(2), 2, "IO error: No such file or directory (os error 2)"},
        {CoreError::parse("line 3"), 3, "Parse error: line 3"},
        {CoreError::plugin("cpapi", "exit 1"), 4, "Plugin error: cpapi: exit 1"},
        {CoreError::plugin_timeout("cpapi", 30), 5, "Plugin timeout: cpapi exceeded 30s"},
        {CoreError::plugin_timeout("p", UINT64_MAX), 5,
         "Plugin timeout: p exceeded 18446744073709551615s"},
        {CoreError::plugin_schema("cpapi", "no table"), 6,
         "Plugin cpapi hit DB schema error: no table"},
        {CoreError::unsupported_version(0), 7, "ZUN version 0 not supported"},
        {CoreError::unsupported_version(UINT32_MAX), 7, "ZUN version 4294967295 not supported"},
        {CoreError::user_not_found("alice"), 8, "User not found: alice"},
        {CoreError::user_not_found(""), 8, "User not found: "},
        {CoreError::user_lookup("bob", 5), 9, "User lookup failed for bob: errno 5"},
        {CoreError::user_lookup("bob", -1), 9, "User lookup failed for bob: errno -1"},
        {CoreError::user_lookup("x", INT32_MIN), 9, "User lookup failed for x: errno -2147483648"},
        {CoreError::chart("empty series"), 10, "Chart error: empty series"},
        {CoreError::migration("step 4"), 11, "Migration error: step 4"},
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
