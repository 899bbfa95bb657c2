#pragma once

#include <expected>
#include <string>
#include <string_view>

// Whether this process runs in the host's initial user namespace, where uid 0
// is the real administrator. Read from the proc filesystem handle by handle,
// because a process inside a container may control what is mounted at its
// proc root; every doubt answers false, the answer that grants less.
namespace pellwick::core {

// How an opened entry is shown to be the one procfs itself has under its
// name rather than something mounted over it. `MountId` compares the mount
// each handle lies on (statx, Linux 5.8 and later), which costs the same
// however many processes run, and falls back to `Listing` wherever the mount
// id is not available. `Listing` finds the name in its directory, whose
// length grows with the number of processes; tests choose it to cover the
// fallback.
enum class EntryProof { MountId, Listing };

// True only when every check passes and the uid map is the identity mapping
// of the whole 32-bit range. `proc_root` is normally "/proc".
[[nodiscard]] bool in_initial_user_namespace(std::string_view proc_root,
                                             EntryProof proof = EntryProof::MountId);

// The same check, with the reason it fails; the reason is for diagnosis only.
[[nodiscard]] std::expected<void, std::string> check_initial_user_namespace(
    std::string_view proc_root, EntryProof proof = EntryProof::MountId);

// Whether uid_map text holds exactly one non-blank line with the fields
// "0", "0" and "4294967295" (compared as text). Text that is not UTF-8 is not.
[[nodiscard]] bool is_identity_uid_map(std::string_view text);

}  // namespace pellwick::core
