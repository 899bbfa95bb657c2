#pragma once

#include <expected>
#include <string_view>

// Where the C library cannot close a spawned child's descriptors for us, the
// parent marks them close-on-exec instead, just before each spawn.
namespace pellwick::process {

// Marks every descriptor above standard error close-on-exec, so that the
// next program this process starts receives 0, 1 and 2 and nothing else. The
// kernel does it in one call where it can (Linux 5.11 and later); elsewhere
// each descriptor `fd_dir` lists (this process's fd directory on procfs) is
// marked in turn. The errno of the first step that fails, when neither way
// covered every descriptor: the caller must then start nothing.
[[nodiscard]] std::expected<void, int> mark_above_standard_close_on_exec(std::string_view fd_dir);

// The walk of `fd_dir` alone, as on kernels without that one call. Refuses
// (ENOTSUP) a directory that is not on procfs, whose listing would not be
// this process's descriptors.
[[nodiscard]] std::expected<void, int> mark_listed_close_on_exec(std::string_view fd_dir);

}  // namespace pellwick::process
