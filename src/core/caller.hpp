#pragma once

#include <cstdint>

namespace pellwick::core {

// Who runs this request, decided once per run by the front end and handed to
// every decision that depends on it, so that a later fault cannot change the
// answer half way through a run.
struct Caller {
    std::uint32_t uid;  // the real user id
    bool host_root;     // uid 0 in the host's initial user namespace
};

// Whether the caller acts only as the hosting user they are. A uid 0 that is
// not the host's root acts as nobody: it is neither administrator nor user.
[[nodiscard]] inline bool acts_as_own_account(const Caller& caller) {
    return !caller.host_root && caller.uid != 0;
}

}  // namespace pellwick::core
