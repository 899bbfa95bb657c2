// Account lookups against the passwd fixture of this folder, answered through
// nss_wrapper (preloaded by the test run) instead of the machine's database.
#include "core/accounts.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pellwick::core {
namespace {

bool nss_wrapper_active() {
    void* symbol = ::dlsym(RTLD_DEFAULT, "nss_wrapper_enabled");
    if (symbol == nullptr) {
        return false;
    }
    const auto enabled = reinterpret_cast<bool (*)()>(symbol);
    return enabled();
}

class AccountLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!nss_wrapper_active()) {
            GTEST_SKIP() << "libnss_wrapper is not preloaded with NSS_WRAPPER_PASSWD and "
                            "NSS_WRAPPER_GROUP set (install libnss-wrapper and reconfigure), "
                            "so the passwd fixture cannot be consulted";
        }
    }
};

using Text = std::optional<std::string>;

struct UidCase {
    std::uint32_t uid;
    Text name;
    Text home;
};

TEST_F(AccountLookup, ByUid) {
    const UidCase cases[] = {
        {1001, "alice", "/home/alice"},
        {0, "root", "/root"},
        // A field in another encoding is absent; the other field still answers.
        {1003, "cafe", std::nullopt},
        {1004, std::nullopt, "/home/jose"},
        // Records larger than the first buffer are found after it grows,
        // up to one that fits only the largest buffer.
        {1005, "long", "/home/long"},
        {1006, "ceiling", "/home/ceiling"},
        // Larger than the largest buffer: a database failure, so absent.
        {1007, std::nullopt, std::nullopt},
        {4242, std::nullopt, std::nullopt},
    };
    for (const UidCase& c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(user_name_by_uid(c.uid), c.name);
        EXPECT_EQ(home_dir_by_uid(c.uid), c.home);
    }
}

struct NameCase {
    std::string name;
    Text home;
    std::optional<std::uint32_t> uid;
    std::string error_text;  // when uid is absent
};

TEST_F(AccountLookup, ByName) {
    const NameCase cases[] = {
        {"alice", "/home/alice", 1001, ""},
        {"cafe", std::nullopt, 1003, ""},
        {"long", "/home/long", 1005, ""},
        {"ceiling", "/home/ceiling", 1006, ""},
        {"oversized", std::nullopt, std::nullopt, "User lookup failed for oversized: errno 34"},
        // Passed as a C string the name would end at the NUL and find alice.
        {std::string("alice\0x", 7), std::nullopt, std::nullopt,
         "User not found: " + std::string("alice\0x", 7)},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(home_dir_by_name(c.name), c.home);
        const auto uid = uid_by_name(c.name);
        if (c.uid) {
            ASSERT_TRUE(uid.has_value()) << to_text(uid.error());
            EXPECT_EQ(*uid, *c.uid);
        } else {
            ASSERT_FALSE(uid.has_value());
            EXPECT_EQ(to_text(uid.error()), c.error_text);
        }
    }
}

TEST_F(AccountLookup, OversizedRecordFailsWithRangeError) {
    const auto uid = uid_by_name("oversized");
    ASSERT_FALSE(uid.has_value());
    const auto* lookup = std::get_if<error_kind::UserLookup>(&uid.error().kind);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->user, "oversized");
    EXPECT_EQ(lookup->errnum, 34);
}

// A name with no record: the C library answers "no record", which is
// UserNotFound, while nss_wrapper returns an error number instead, which
// must come through as UserLookup with that very number.
TEST_F(AccountLookup, MissingNameFollowsWhatTheLookupReturns) {
    for (const std::string name : {"nobody-here", ""}) {
        SCOPED_TRACE("name '" + name + "'");
        std::vector<char> buffer(PASSWD_BUFFER_INITIAL);
        passwd record{};
        passwd* result = nullptr;
        const int rc = ::getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &result);
        ASSERT_EQ(result, nullptr);

        EXPECT_EQ(home_dir_by_name(name), std::nullopt);
        const auto uid = uid_by_name(name);
        ASSERT_FALSE(uid.has_value());
        if (rc == 0) {
            EXPECT_EQ(to_text(uid.error()), "User not found: " + name);
        } else {
            EXPECT_EQ(to_text(uid.error()),
                      "User lookup failed for " + name + ": errno " + std::to_string(rc));
        }
    }
}

}  // namespace
}  // namespace pellwick::core
