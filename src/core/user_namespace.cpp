#include "core/user_namespace.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/dir_stream.hpp"
#include "support/fd_io.hpp"
#include "support/procfs.hpp"
#include "support/system_error.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace pellwick::core {
namespace {

using Reason = std::string;

// Longer than any "/proc/self" target (a process id in decimal).
constexpr std::size_t SELF_LINK_MAX = 32;

Reason os_reason(int errnum) {
    return sys::error_text(errnum);
}

[[nodiscard]] std::expected<fd_io::UniqueFd, Reason> proc_open_at(int dir_fd, std::string_view name,
                                                                  int flags) {
    if (text::has_nul(name)) return std::unexpected("name contains NUL");
    auto fd = fd_io::open_at(dir_fd, name, flags);
    if (!fd) return std::unexpected(os_reason(fd.error()));
    return *std::move(fd);
}

[[nodiscard]] std::expected<bool, Reason> is_on_procfs(const fd_io::UniqueFd& fd) {
    const auto on_procfs = fd_io::is_on_procfs(fd.get());
    if (!on_procfs) return std::unexpected(os_reason(on_procfs.error()));
    return *on_procfs;
}

// The inode number the directory lists under `name`, or nothing when it is not
// listed. Reads through a duplicate so that closing the stream leaves `dir`
// open; rewinds because the duplicate shares the file offset with `dir`.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, Reason> listed_inode(
    const fd_io::UniqueFd& dir, std::string_view name) {
    fd_io::UniqueFd duplicate(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate) return std::unexpected(os_reason(errno));
    const auto stream = fd_io::open_dir_stream(std::move(duplicate));
    if (!stream) return std::unexpected(os_reason(stream.error()));
    ::rewinddir(stream->get());
    // A read error ends the listing like its end does: the name is not listed.
    while (const dirent* entry = ::readdir(stream->get()))
        if (std::string_view(entry->d_name) == name) return std::uint64_t{entry->d_ino};
    return std::nullopt;
}

// Any failure of statx, ENOSYS before Linux 4.11 as much as EPERM or EINVAL
// from a seccomp filter or an emulation layer, leaves fstat to answer.
[[nodiscard]] std::expected<std::uint64_t, Reason> inode_of(const fd_io::UniqueFd& fd) {
    struct statx info{};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO, &info) == 0 &&
        (info.stx_mask & STATX_INO) != 0) {
        return std::uint64_t{info.stx_ino};
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_reason(errno));
    return std::uint64_t{st.st_ino};
}

// The id of the mount the handle lies on, or nothing where statx cannot say
// (before Linux 5.8, or statx refused).
[[nodiscard]] std::optional<std::uint64_t> mount_id_of(const fd_io::UniqueFd& fd) {
    struct statx info{};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 ||
        (info.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return std::uint64_t{info.stx_mnt_id};
}

// Whether `child`, opened from `dir` by `name`, is the inode `dir` lists under
// that name: a bind mount over the entry shows a different one.
[[nodiscard]] std::expected<bool, Reason> is_listed_as(const fd_io::UniqueFd& dir,
                                                       std::string_view name,
                                                       const fd_io::UniqueFd& child) {
    const auto listed = listed_inode(dir, name);
    if (!listed) return std::unexpected(listed.error());
    if (!*listed) return false;
    const auto actual = inode_of(child);
    if (!actual) return std::unexpected(actual.error());
    return **listed == *actual;
}

// A handle on the proc tree, with the mount it lies on when that is known.
struct ProcEntry {
    fd_io::UniqueFd fd;
    std::optional<std::uint64_t> mount_id;
};

// Whether `child`, opened from `parent` by `name`, is what procfs has there.
// Whatever is mounted over an entry is a mount of its own, so a child on its
// parent's mount is the parent's own entry; without both mount ids the
// parent's listing decides.
[[nodiscard]] std::expected<bool, Reason> is_entry_of(const ProcEntry& parent,
                                                      std::string_view name,
                                                      const ProcEntry& child) {
    if (parent.mount_id && child.mount_id) return *parent.mount_id == *child.mount_id;
    return is_listed_as(parent.fd, name, child.fd);
}

// One name inside its directory: opened on its own, without following a
// link, it can only be the entry itself or a mount over it.
[[nodiscard]] bool is_single_entry(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

[[nodiscard]] std::expected<std::string, Reason> read_all(const fd_io::UniqueFd& fd) {
    auto text = fd_io::read_to_end(fd.get());
    if (!text) return std::unexpected(os_reason(text.error()));
    return *std::move(text);
}

// A check that must answer yes: its own failure, or `reason` when it says no.
[[nodiscard]] std::expected<void, Reason> require(const std::expected<bool, Reason>& check,
                                                  std::string_view reason) {
    if (!check) return std::unexpected(check.error());
    if (!*check) return std::unexpected(Reason(reason));
    return {};
}

// One handle of the walk down the proc tree, and how its reasons call it.
struct ProcWalkStep {
    std::string_view name;
    int flags;
    std::string_view shown;
    std::string_view kind;
};

// Opens `step` below `parent` (the proc root itself when there is none) and
// makes sure it is what procfs has under that name: on procfs and, below the
// root, the parent's own entry rather than something mounted over it.
[[nodiscard]] std::expected<ProcEntry, Reason> open_proc_entry(const ProcEntry* parent,
                                                               const ProcWalkStep& step,
                                                               EntryProof proof) {
    const auto not_listed = [&step] {
        return std::string(step.shown) + " is not the " + std::string(step.kind) + " procfs lists";
    };
    if (parent != nullptr && !is_single_entry(step.name)) return std::unexpected(not_listed());
    auto fd = proc_open_at(parent != nullptr ? parent->fd.get() : AT_FDCWD, step.name, step.flags);
    if (!fd) return std::unexpected(fd.error());
    if (auto ok = require(is_on_procfs(*fd), std::string(step.shown) + " is not on procfs"); !ok)
        return std::unexpected(ok.error());
    // Below a parent whose mount is unknown the child's would not be used.
    const bool by_mount =
        proof == EntryProof::MountId && (parent == nullptr || parent->mount_id.has_value());
    const auto mount_id = by_mount ? mount_id_of(*fd) : std::nullopt;
    ProcEntry entry{.fd = std::move(*fd), .mount_id = mount_id};
    if (parent == nullptr) return entry;
    if (auto ok = require(is_entry_of(*parent, step.name, entry), not_listed()); !ok)
        return std::unexpected(ok.error());
    return entry;
}

// Reads the uid map of this process; every handle is closed on return.
[[nodiscard]] std::expected<std::string, Reason> read_own_uid_map(std::string_view proc_root,
                                                                  EntryProof proof) {
    const auto proc = open_proc_entry(
        nullptr, {.name = proc_root, .flags = O_RDONLY | O_DIRECTORY, .shown = "/proc", .kind = ""},
        proof);
    if (!proc) return std::unexpected(proc.error());

    char target[SELF_LINK_MAX];
    const ssize_t length = ::readlinkat(proc->fd.get(), "self", target, sizeof target);
    if (length < 0) return std::unexpected(os_reason(errno));
    if (static_cast<std::size_t>(length) >= SELF_LINK_MAX)
        return std::unexpected("link target too long");
    const std::string_view pid(target, static_cast<std::size_t>(length));
    if (!utf8::is_valid(pid)) return std::unexpected("link target is not UTF-8");

    const auto process = open_proc_entry(&*proc,
                                         {.name = pid,
                                          .flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW,
                                          .shown = "/proc/self",
                                          .kind = "directory"},
                                         proof);
    if (!process) return std::unexpected(process.error());
    const auto map = open_proc_entry(&*process,
                                     {.name = "uid_map",
                                      .flags = O_RDONLY | O_NOFOLLOW,
                                      .shown = "/proc/self/uid_map",
                                      .kind = "inode"},
                                     proof);
    if (!map) return std::unexpected(map.error());
    return read_all(map->fd);
}

}  // namespace

bool is_identity_uid_map(std::string_view text) {
    if (!utf8::is_valid(text)) return false;
    std::optional<std::string_view> mapping;
    for (const std::string_view line : text::split_lines(text)) {
        if (unicode::trim(line).empty()) continue;
        // The initial namespace has exactly one mapping line.
        if (mapping) return false;
        mapping = line;
    }
    if (!mapping) return false;
    const auto fields = unicode::split_white_space(*mapping);
    return fields.size() == 3 && fields[0] == "0" && fields[1] == "0" && fields[2] == "4294967295";
}

std::expected<void, std::string> check_initial_user_namespace(std::string_view proc_root,
                                                              EntryProof proof) {
    const auto map = read_own_uid_map(proc_root, proof);
    if (!map) return std::unexpected(map.error());
    if (!utf8::is_valid(*map)) return std::unexpected("uid_map is not UTF-8");
    if (!is_identity_uid_map(*map)) return std::unexpected("uid_map is not the identity mapping");
    return {};
}

bool in_initial_user_namespace(std::string_view proc_root, EntryProof proof) {
    return check_initial_user_namespace(proc_root, proof).has_value();
}

}  // namespace pellwick::core
