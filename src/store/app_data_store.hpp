#pragma once
// The app data store: the front end's one document, kept as app_data.json in
// the user's app data directory and treated as opaque text.

#include <filesystem>
#include <optional>
#include <string>

#include "common/outcome.hpp"

namespace quorvel {

inline constexpr const char* kEmptyDocument = R"({"feeds":[],"tiles":[]})";
inline constexpr const char* kAppDataFileName = "app_data.json";

// The per-user data folder (XDG_DATA_HOME when set and absolute, else
// ~/.local/share) joined with the application identifier; none when neither
// can be had.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier);

// Both take the directory as resolved for this call (none: not available).
Outcome load_app_data(const std::optional<std::filesystem::path>& dir);
Outcome save_app_data(const std::optional<std::filesystem::path>& dir, const std::string& data);

bool is_valid_utf8(std::string_view bytes);

// Replaces `target` with `bytes` through a flushed temporary file in the same
// directory, so the file holds the old or the new text, never a mix. Returns
// 0 or the errno of the step that failed.
int replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quorvel
