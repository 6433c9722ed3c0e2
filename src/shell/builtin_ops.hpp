#pragma once
// The shell's own script operations, besides the host's commands: the name,
// version and app data directory queries, file access inside that
// directory, link opening for admitted links, and the queue of open
// requests. Paths resolve against the real file system and never leave the
// app data directory. Page script reaches them as commands named
// "builtin:<operation>"; the bridge refuses every other built-in operation.

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/command_bridge.hpp"
#include "common/expected.hpp"
#include "common/io_error.hpp"
#include "common/posix_file.hpp"
#include "shell/open_requests.hpp"

namespace quorvel {

struct BuiltinContext {
  std::string product_name;
  std::string version;
  std::optional<std::filesystem::path> file_scope;  // the app data directory
};

// The shell's list of commands, every name under kBuiltinPrefix; the queue
// outlives them.
CommandList builtin_commands(const BuiltinContext& context, OpenRequests& open_requests);

// Opens `path` (relative) below the folder `scope_fd` with `flags`, resolved
// against the real file system without ever leaving the folder, through
// ".." or symbolic links; a path that would is refused with EXDEV. The
// kernel resolves it where it can (openat2 with RESOLVE_BENEATH), else it is
// walked component by component; `kernel_resolution` false forces the walk.
// Fails with the errno of the step that failed.
Expected<UniqueFd, IoError> open_in_scope(int scope_fd, const std::string& path, int flags,
                                          bool kernel_resolution = true);

}  // namespace quorvel
