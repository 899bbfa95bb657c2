/*
 * Turns one parsed command line into the line to print and the exit status. The checks run in a
 * fixed order: JSON mode, the user namespace, then which uid is meant. After that the request
 * either reads the notification settings or changes the opt-out marker in the user's home. Both
 * paths hand a failure back as text, which handle_request logs and wraps in a JSON error.
 */
#include "frontend/request_flow.hpp"

#include <expected>
#include <utility>
#include <vector>

#include "core/accounts.hpp"
#include "core/caller.hpp"
#include "core/marker.hpp"
#include "core/user_filesystem.hpp"
#include "core/user_namespace.hpp"
#include "frontend/answer.hpp"
#include "policy/policy.hpp"
#include "support/log.hpp"
#include "support/unicode.hpp"

namespace pellwick::frontend {
namespace {

// The two flags are independent: the first is the user's own choice, the second what the policy
// says. A user who never opted out can have true and false.
struct QueryAnswer {
    bool notify_user;
    bool notifications_allowed;
};

std::string uid_not_found(std::uint32_t uid) {
    return "uid " + std::to_string(uid) + " not found";
}

// Goes from uid to name to home and stops at the first lookup that fails, so the policy is asked
// only about an account that exists.
[[nodiscard]] std::expected<QueryAnswer, std::string> query(const core::Caller& caller,
                                                            std::uint32_t uid,
                                                            const HostPaths& host,
                                                            std::chrono::milliseconds limit) {
    log::info("querying notification settings", {log::uint("uid", uid)});
    core::Accounts accounts;
    const auto name = accounts.user_name_by_uid(uid);
    if (!name) return std::unexpected(uid_not_found(uid));
    const auto home = accounts.home_dir_by_name(*name);
    if (!home) return std::unexpected("user " + *name + " not found");
    // The marker records an opt-out, hence the negation: a home without one reads as true.
    const bool notify_user = !core::marker_exists(*home);
    const policy::PolicySources sources{.admin_config = host.admin_config,
                                        .reseller_config_dir = host.reseller_config_dir,
                                        .helper = host.helper,
                                        .configs_reader = host.configs_reader};
    const auto allowed = policy::notifications_allowed(caller, sources, accounts, *name, limit);
    // A policy failure fails the whole query, even though notify_user is already known.
    if (!allowed) return std::unexpected(allowed.error());
    return QueryAnswer{.notify_user = notify_user, .notifications_allowed = *allowed};
}

// Changes the preference through commands run in the user's filesystem, and returns the first
// failure. Repeating a request succeeds, since the commands accept a marker that is already there
// or already gone.
[[nodiscard]] std::expected<void, std::string> set(const core::Caller& caller, std::uint32_t uid,
                                                   bool notify, const HostPaths& host,
                                                   std::chrono::milliseconds limit) {
    log::info("setting notification preference",
              {log::uint("uid", uid), log::flag("notify", notify)});
    core::Accounts accounts;
    const auto name = accounts.user_name_by_uid(uid);
    if (!name) return std::unexpected(uid_not_found(uid));
    const auto home = accounts.home_dir_by_uid(uid);
    if (!home) return std::unexpected(uid_not_found(uid));
    const core::MarkerLocation marker = core::marker_location(*home);
    const core::EntryPrograms programs{.enter_user = host.enter_user, .enter = host.enter};
    // Captures by reference, so it must not outlive this call.
    const auto run = [&](const std::vector<std::string>& command) {
        return core::run_in_user_filesystem(caller, programs, *name, command, limit);
    };

    if (notify) {
        // With no marker there is nothing to remove: no program is started and the update still
        // counts as done. The -f covers a marker that vanishes after this check.
        if (core::marker_exists(*home)) {
            log::info("removing opt-out marker",
                      {log::uint("uid", uid), log::text("username", *name)});
            if (auto done = run({"rm", "-f", marker.path}); !done) return done;
        }
    } else {
        log::info("creating opt-out marker", {log::uint("uid", uid), log::text("username", *name)});
        // The directory has to exist before touch can create the file in it, so a failure here
        // ends the update.
        if (auto done = run({"mkdir", "-p", marker.directory}); !done) return done;
        if (auto done = run({"touch", marker.path}); !done) return done;
    }
    log::info("notification preference updated",
              {log::uint("uid", uid), log::flag("notify", notify)});
    return {};
}

Outcome json_answer(std::string line) {
    return {.line = std::move(line), .exit_status = 0};
}

Outcome message_answer(std::string_view message) {
    return {.line = std::string(message), .exit_status = 255};
}

// A failure is still a JSON answer with exit status 0, so callers must read the text to notice it.
// An unknown uid 1234 gives "error: uid 1234 not found".
Outcome error_answer(std::string_view failure) {
    return json_answer(to_json(build_error_response("error: " + std::string(failure))));
}

}  // namespace

Outcome handle_request(const Cli& cli, std::uint32_t real_uid, const HostPaths& host,
                       std::chrono::milliseconds child_time_limit) {
    if (!cli.json) return message_answer(ONLY_JSON_MESSAGE);
    // Inside a container uid 0 may be anybody: serve nobody there. The check
    // runs here only; everything below takes this one answer, so a check
    // that fails later cannot turn root into an ordinary user.
    if (!core::in_initial_user_namespace(host.proc)) return error_answer("permission denied");
    const core::Caller caller{.uid = real_uid, .host_root = real_uid == 0};
    // Root has no account of its own to fall back on. This check is also what allows cli.id to be
    // dereferenced below; for others the option is ignored, so uid 1000 asking for 1001 still gets
    // 1000.
    if (caller.host_root && !cli.id) return message_answer(SPECIFY_ID_MESSAGE);

    // A hosting user always acts on their own account.
    const std::uint32_t uid = caller.host_root ? *cli.id : caller.uid;
    log::info("processing request", {log::uint("uid", uid), log::uint("caller_uid", caller.uid)});

    if (!cli.notify_user) {
        const auto answer = query(caller, uid, host, child_time_limit);
        if (!answer) {
            log::error("failed to query notification settings",
                       {log::uint("uid", uid), log::display("error", answer.error())});
            return error_answer(answer.error());
        }
        return json_answer(
            to_json(build_response("success", answer->notify_user, answer->notifications_allowed)));
    }

    // Case does not matter, so "True" turns notifications on; any other value that arrives here
    // opts out.
    const bool notify = unicode::to_lower(*cli.notify_user) == "true";
    if (const auto done = set(caller, uid, notify, host, child_time_limit); !done) {
        log::error("failed to update notification preference",
                   {log::uint("uid", uid), log::display("error", done.error())});
        return error_answer(done.error());
    }
    // An update carries neither flag, as the policy is not consulted on this path.
    return json_answer(to_json(build_response("success", std::nullopt, std::nullopt)));
}

}  // namespace pellwick::frontend
