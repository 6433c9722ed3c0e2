#pragma once
// The shell's own script operations, besides the host's commands: the name,
// version and app data directory queries, file access inside that directory, and link
// opening for admitted links. Every other built-in operation is refused.
// Page script reaches them as commands named "builtin:<operation>".

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/command_bridge.hpp"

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

// The file `requested` resolves to, when it lies inside `scope` after
// following `..` and symbolic links; none otherwise.
std::optional<std::filesystem::path> resolve_in_scope(const std::filesystem::path& scope,
                                                      const std::string& requested);

}  // namespace quorvel
