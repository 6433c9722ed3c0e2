#pragma once
// The app data store's commands: load_app_data and save_app_data, both
// answered on the window's thread so that loads and saves keep the order
// of their calls.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bridge/command_bridge.hpp"

namespace quorvel {

// Where the document lives, asked anew at every call; none when the system
// names no app data directory.
using DataDirectory = std::function<std::optional<std::filesystem::path>()>;

// Runs after each successful save with the folder and the saved text; what
// it does cannot fail the save.
using AfterSave = std::function<void(const std::filesystem::path& dir, const std::string& data)>;

CommandList store_commands(DataDirectory data_dir, AfterSave after_save = nullptr);

}  // namespace quorvel
