#pragma once
// The app data store: the front end's one document, kept as app_data.json in
// the user's app data directory and treated as opaque text.

#include <filesystem>
#include <optional>
#include <string>

#include "common/io_error.hpp"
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

// Replaces the file at `path` with `bytes` through a flushed temporary file
// in the same directory, so the file holds the old or the new text, never a
// mix. A symbolic link is followed to its target, which is replaced in its
// own folder; an existing file keeps its mode, and one without write
// permission (or that this user may not write) is refused with EACCES.
// Fails with the errno of the step that failed.
Expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                std::string_view bytes);

// Follows `path` through symbolic links to what a write would replace (at
// most 40 links; a missing file ends the walk).
Expected<std::filesystem::path, IoError> follow_symlinks(const std::filesystem::path& path);

// Removes the temporary files that saves of the file at `path` (or of its
// link's target) left behind when the process died mid-save; nothing else
// is touched. Call at start, before any save. Returns how many went.
int remove_stale_temp_files(const std::filesystem::path& path);

}  // namespace quorvel
