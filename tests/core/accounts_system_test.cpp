#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/accounts.hpp"

// Against this machine's own account database, which, through the C library,
// answers a missing name with "no record" rather than an error number.
namespace pellwick::core {
namespace {

TEST(AccountsOnThisSystem, RootIsFoundBothWays) {
    Accounts accounts;
    EXPECT_EQ(accounts.user_name_by_uid(0), "root");
    const auto uid = accounts.uid_by_name("root");
    ASSERT_TRUE(uid.has_value()) << to_text(uid.error());
    EXPECT_EQ(*uid, 0u);
    EXPECT_EQ(accounts.home_dir_by_name("root"), accounts.home_dir_by_uid(0));
    EXPECT_TRUE(accounts.home_dir_by_uid(0).has_value());
}

TEST(AccountsOnThisSystem, MissingNamesAreUserNotFound) {
    // The empty name is looked up like any other; names are not trimmed.
    for (const std::string name : {"pellwick-no-such-account", "", " root", "ROOT"}) {
        SCOPED_TRACE("name '" + name + "'");
        Accounts accounts;
        EXPECT_EQ(accounts.home_dir_by_name(name), std::nullopt);
        const auto uid = accounts.uid_by_name(name);
        ASSERT_FALSE(uid.has_value());
        EXPECT_TRUE(std::holds_alternative<error_kind::UserNotFound>(uid.error().kind));
        EXPECT_EQ(to_text(uid.error()), "User not found: " + name);
    }
}

TEST(AccountsOnThisSystem, MissingUidIsAbsent) {
    for (const std::uint32_t uid : {4294967294u, 4000000000u}) {
        SCOPED_TRACE(uid);
        Accounts accounts;
        EXPECT_EQ(accounts.user_name_by_uid(uid), std::nullopt);
        EXPECT_EQ(accounts.home_dir_by_uid(uid), std::nullopt);
    }
}

}  // namespace
}  // namespace pellwick::core
