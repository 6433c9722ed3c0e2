#pragma once
// The shell's own script operations, besides the host's commands: the name,
// version and app data directory queries, file access inside that
// directory, and link opening for admitted links. Paths resolve against the
// real file system and never leave the app data directory. Every other
// built-in operation is refused.
// Page script reaches them as commands named "builtin:<operation>".

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/command_bridge.hpp"
#include "common/expected.hpp"
#include "common/io_error.hpp"
#include "common/posix_file.hpp"

namespace quorvel {

inline constexpr std::string_view kBuiltinPrefix = "builtin:";

struct BuiltinContext {
  std::string product_name;
  std::string version;
  std::optional<std::filesystem::path> file_scope;  // the app data directory
  TaskSpawner spawn;
};

// Handles `call` when it names a built-in operation and returns true;
// returns false (leaving the call untouched) for the host's commands.
bool handle_builtin(CommandCall& call, const BuiltinContext& context);

// Opens `path` (relative) below the folder `scope_fd` with `flags`, resolved
// against the real file system without ever leaving the folder, through
// ".." or symbolic links; a path that would is refused with EXDEV. The
// kernel resolves it where it can (openat2 with RESOLVE_BENEATH), else it is
// walked component by component; `kernel_resolution` false forces the walk.
// Fails with the errno of the step that failed.
Expected<UniqueFd, IoError> open_in_scope(int scope_fd, const std::string& path, int flags,
                                          bool kernel_resolution = true);

}  // namespace quorvel
