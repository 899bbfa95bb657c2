// Account lookups against the passwd fixture of this folder, answered through
// nss_wrapper (preloaded by the test run) instead of the machine's database.
#include "core/accounts.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Every database lookup made in this test program, counted on its way to the
// real one (nss_wrapper's, preloaded ahead of the C library's).
namespace {
int database_lookups = 0;

template <typename Function>
Function next_definition(const char* symbol) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}
}  // namespace

// The parameters are named as <pwd.h> names them.
extern "C" int getpwuid_r(uid_t uid, passwd* resultbuf, char* buffer, size_t buflen,
                          passwd** result) {
    using Function = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const auto REAL = next_definition<Function>("getpwuid_r");
    ++database_lookups;
    return REAL(uid, resultbuf, buffer, buflen, result);
}

extern "C" int getpwnam_r(const char* name, passwd* resultbuf, char* buffer, size_t buflen,
                          passwd** result) {
    using Function = int (*)(const char*, passwd*, char*, size_t, passwd**);
    static const auto REAL = next_definition<Function>("getpwnam_r");
    ++database_lookups;
    return REAL(name, resultbuf, buffer, buflen, result);
}

namespace pellwick::core {
namespace {

bool nss_wrapper_active() {
    void* symbol = ::dlsym(RTLD_DEFAULT, "nss_wrapper_enabled");
    if (symbol == nullptr) return false;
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
        database_lookups = 0;
    }

    // Each test is a run of its own.
    Accounts accounts_;
};

using Text = std::optional<std::string>;

struct UidCase {
    std::uint32_t uid;
    Text name;
    Text home;
};

TEST_F(AccountLookup, ByUid) {
    const UidCase cases[] = {
        {.uid = 1001, .name = "alice", .home = "/home/alice"},
        {.uid = 0, .name = "root", .home = "/root"},
        // A field in another encoding is absent; the other field still answers.
        {.uid = 1003, .name = "cafe", .home = std::nullopt},
        {.uid = 1004, .name = std::nullopt, .home = "/home/jose"},
        // Records larger than the first buffer are found after it grows,
        // up to one that fits only the largest buffer.
        {.uid = 1005, .name = "long", .home = "/home/long"},
        {.uid = 1006, .name = "ceiling", .home = "/home/ceiling"},
        // Larger than the largest buffer: a database failure, so absent.
        {.uid = 1007, .name = std::nullopt, .home = std::nullopt},
        {.uid = 4242, .name = std::nullopt, .home = std::nullopt},
    };
    for (const UidCase& c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(accounts_.user_name_by_uid(c.uid), c.name);
        EXPECT_EQ(accounts_.home_dir_by_uid(c.uid), c.home);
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
        {.name = "alice", .home = "/home/alice", .uid = 1001, .error_text = ""},
        {.name = "cafe", .home = std::nullopt, .uid = 1003, .error_text = ""},
        {.name = "long", .home = "/home/long", .uid = 1005, .error_text = ""},
        {.name = "ceiling", .home = "/home/ceiling", .uid = 1006, .error_text = ""},
        {.name = "oversized",
         .home = std::nullopt,
         .uid = std::nullopt,
         .error_text = "User lookup failed for oversized: errno 34"},
        // Passed as a C string the name would end at the NUL and find alice.
        {.name = std::string("alice\0x", 7),
         .home = std::nullopt,
         .uid = std::nullopt,
         .error_text = "User not found: " + std::string("alice\0x", 7)},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accounts_.home_dir_by_name(c.name), c.home);
        const auto uid = accounts_.uid_by_name(c.name);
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
    const auto uid = accounts_.uid_by_name("oversized");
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

        EXPECT_EQ(accounts_.home_dir_by_name(name), std::nullopt);
        const auto uid = accounts_.uid_by_name(name);
        ASSERT_FALSE(uid.has_value());
        if (rc == 0) {
            EXPECT_EQ(to_text(uid.error()), "User not found: " + name);
        } else {
            EXPECT_EQ(to_text(uid.error()),
                      "User lookup failed for " + name + ": errno " + std::to_string(rc));
        }
    }
}

// A root query's lookups: the name by uid, then the home directory and the
// uid by that name, which ask for the same name.
TEST_F(AccountLookup, RootQueryReadsTheDatabaseTwice) {
    const auto name = accounts_.user_name_by_uid(1001);
    ASSERT_EQ(name, "alice");
    EXPECT_EQ(accounts_.home_dir_by_name(*name), "/home/alice");
    const auto uid = accounts_.uid_by_name(*name);
    ASSERT_TRUE(uid.has_value()) << to_text(uid.error());
    EXPECT_EQ(*uid, 1001u);
    EXPECT_EQ(database_lookups, 2);
}

// Whatever the first lookup of a key found, a record, no record or a
// failure, the later ones of the run give the same answers without asking
// again; another run asks again.
TEST_F(AccountLookup, EachKeyIsLookedUpOncePerRun) {
    struct RepeatCase {
        std::string what;
        std::function<std::string(Accounts&)> lookups;
        int database_lookups;
    };
    const auto uid_text = [](Accounts& run, std::string_view name) {
        const auto uid = run.uid_by_name(name);
        return uid ? std::to_string(*uid) : to_text(uid.error());
    };
    const auto text = [](const Text& value) { return value.value_or("(absent)"); };
    const RepeatCase cases[] = {
        {.what = "one uid",
         .lookups =
             [&](Accounts& run) {
                 return text(run.user_name_by_uid(1001)) + text(run.home_dir_by_uid(1001));
             },
         .database_lookups = 1},
        {.what = "one name",
         .lookups =
             [&](Accounts& run) {
                 return text(run.home_dir_by_name("alice")) + uid_text(run, "alice");
             },
         .database_lookups = 1},
        {.what = "no such uid",
         .lookups =
             [&](Accounts& run) {
                 return text(run.user_name_by_uid(4242)) + text(run.home_dir_by_uid(4242));
             },
         .database_lookups = 1},
        {.what = "no such name",
         .lookups =
             [&](Accounts& run) {
                 return text(run.home_dir_by_name("nobody-here")) + uid_text(run, "nobody-here");
             },
         .database_lookups = 1},
        // The failure after nine ever larger buffers is remembered too.
        {.what = "failing name",
         .lookups =
             [&](Accounts& run) {
                 return text(run.home_dir_by_name("oversized")) + uid_text(run, "oversized");
             },
         .database_lookups = 9},
        // Not a name the database is asked for.
        {.what = "name with NUL",
         .lookups =
             [&](Accounts& run) {
                 const std::string name("alice\0x", 7);
                 return text(run.home_dir_by_name(name)) + uid_text(run, name);
             },
         .database_lookups = 0},
        // The uid and the name of one account are different keys.
        {.what = "uid and its name",
         .lookups =
             [&](Accounts& run) {
                 return text(run.user_name_by_uid(1001)) + uid_text(run, "alice");
             },
         .database_lookups = 2},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.what);
        database_lookups = 0;
        Accounts run;
        const std::string first = c.lookups(run);
        EXPECT_EQ(database_lookups, c.database_lookups);
        EXPECT_EQ(c.lookups(run), first);
        EXPECT_EQ(database_lookups, c.database_lookups);
        Accounts next_run;
        EXPECT_EQ(c.lookups(next_run), first);
        EXPECT_EQ(database_lookups, 2 * c.database_lookups);
    }
}

}  // namespace
}  // namespace pellwick::core
