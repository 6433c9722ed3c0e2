#pragma once
// The subscriptions' commands: discover_feed (a task: it fetches a page),
// and import_opml and export_opml, which first ask the user for a file on
// the window's thread and answer once that is done (null when the user
// cancels).

#include <filesystem>
#include <functional>
#include <optional>

#include "bridge/command_bridge.hpp"
#include "shell/shell.hpp"

namespace quorvel::subscriptions {

// The desktop's file chooser (called on the window's thread) and the OPML
// file handed to the program from outside, taken once.
struct FilePicker {
  std::function<void(const FileChoice& choice,
                     std::function<void(std::optional<std::filesystem::path>)> answer)>
      choose;
  std::function<std::optional<std::filesystem::path>()> take_opened_file;
};

CommandList subscription_commands(FilePicker picker);

// Writes subscriptions.opml beside a document just saved in `dir`; a copy
// in a standard file, so a failure is not the save's.
void update_subscriptions_mirror(const std::filesystem::path& dir, const std::string& data);

}  // namespace quorvel::subscriptions
