#pragma once

#include <string_view>

// Every fixed path of the host the program reads, writes or runs: the
// panel's, the statistics package's, its own log's. Only the front end uses
// these; everything below it takes its paths as parameters. The kernel's own
// files (/dev/null, /proc/self/fd) are named where they are used.
namespace pellwick::frontend {

inline constexpr std::string_view PROC = "/proc";
inline constexpr std::string_view LOG_PATH = "/var/log/zun-stats3.log";
// Taken by the runs that append to the log, one after another.
inline constexpr std::string_view LOG_LOCK_PATH = "/var/log/zun-stats3.log.lock";
inline constexpr std::string_view HELPER_PATH =
    "/usr/share/zun-stats3/scripts/zunstats-cpapi-helper";
inline constexpr std::string_view CONFIGS_READER_PATH =
    "/usr/share/zun-stats/zun_stats_configs_reader";
inline constexpr std::string_view ADMIN_CONFIG_PATH = "/etc/sysconfig/zunstats.config/Pellwick.cfg";
inline constexpr std::string_view RESELLER_CONFIG_DIR =
    "/etc/sysconfig/zunstats.config/resellers.d";
inline constexpr std::string_view KELPFS_ENTER_USER_PATH = "/sbin/kelpfs_enter_user";
inline constexpr std::string_view KELPFS_ENTER_PATH = "/usr/bin/kelpfs_enter";

}  // namespace pellwick::frontend
