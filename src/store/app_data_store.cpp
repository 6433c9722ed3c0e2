#include "store/app_data_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/ascii.hpp"
#include "common/io_error.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

const char* kNoDirectory = "Failed to get app data directory";

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

// Creates `dir` and its missing parents; an existing directory counts as
// success.
Expected<void, IoError> create_dir_all(const fs::path& dir) {
  if (dir.empty() || dir == dir.root_path()) return {};
  if (mkdir(dir.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (mkdir(dir.c_str(), 0777) == 0) return {};
    error = errno;
  }
  struct stat attributes;
  if (error == EEXIST && stat(dir.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode))
    return {};
  return io_failure(error);
}

}  // namespace

std::optional<fs::path> app_data_dir(const std::string& identifier) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return fs::path(xdg) / identifier;
  }
  if (auto home = home_dir()) return *home / ".local" / "share" / identifier;
  return std::nullopt;
}

Outcome load_app_data(const std::optional<fs::path>& dir) {
  if (!dir) return Outcome::failure(kNoDirectory);
  const fs::path file = *dir / kAppDataFileName;
  struct stat attributes;
  if (stat(file.c_str(), &attributes) != 0) {
    // Only "not there" means nothing is stored; any other failure (no access
    // to the folder, a link loop, an I/O error) must not start an empty view
    // whose next save would replace the user's file.
    if (errno == ENOENT || errno == ENOTDIR) return Outcome::success(kEmptyDocument);
    return Outcome::failure("Failed to read data: " + io_error_text(errno));
  }

  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Outcome::failure("Failed to read data: " + io_error_text(errno));
  Expected<std::string, IoError> text = read_all(fd.get());
  if (!text) return Outcome::failure("Failed to read data: " + text.error().text());
  if (!is_valid_utf8(*text))
    return Outcome::failure("Failed to read data: stream did not contain valid UTF-8");
  return Outcome::success(std::move(text).value());
}

Expected<fs::path, IoError> follow_symlinks(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0;; ++hops) {
    struct stat attributes;
    if (lstat(target.c_str(), &attributes) != 0) {
      if (errno == ENOENT) return target;
      return io_failure(errno);
    }
    if (!S_ISLNK(attributes.st_mode)) return target;
    if (hops == 40) return io_failure(ELOOP);
    std::string link(static_cast<size_t>(attributes.st_size > 0 ? attributes.st_size : 255) + 1,
                     '\0');
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return io_failure(errno);
    if (static_cast<size_t>(length) == link.size())
      return io_failure(ENAMETOOLONG);  // grew meanwhile
    link.resize(static_cast<size_t>(length));
    target = fs::path(link).is_absolute() ? fs::path(link) : target.parent_path() / link;
  }
}

namespace {

// The temporary file of a save: hidden, named after the file it replaces,
// with mkostemp's six letters or digits. Only files of exactly this form
// count as stale leftovers.
std::string temp_pattern(const fs::path& target) {
  return "." + target.filename().string() + ".XXXXXX";
}

bool is_temp_name_of(const std::string& name, const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (!is_ascii_alnum(name[i])) return false;
  }
  return true;
}

}  // namespace

Expected<void, IoError> replace_file_atomically(const fs::path& path, std::string_view bytes) {
  // Through a symbolic link the link's target is replaced, in its own
  // folder, so the link keeps working.
  const auto followed = follow_symlinks(path);
  if (!followed) return Unexpected(followed.error());
  const fs::path& target = *followed;
  mode_t mode = 0;
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return io_failure(EISDIR);
    // A file the user made read-only stays as it is, even for root.
    if ((existing.st_mode & 0222) == 0) return io_failure(EACCES);
    if (access(target.c_str(), W_OK) != 0) return io_failure(errno);
    mode = existing.st_mode & 07777;
  }
  std::string temp_name = (target.parent_path() / temp_pattern(target)).string();
  const int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return io_failure(errno);
  // Held until the file is renamed or the process ends, so that a start of
  // the program meanwhile does not take it for a leftover.
  flock(fd, LOCK_EX);
  const auto written = write_all(fd, bytes);
  int error = written ? 0 : written.error().code;
  // The new file keeps the mode the user gave the old one.
  if (error == 0 && exists && fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_name.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp_name.c_str());
    return io_failure(error);
  }
  // Make the rename itself durable; the new text is in place either way.
  const UniqueFd dir_fd(open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.valid()) fsync(dir_fd.get());
  return {};
}

int remove_stale_temp_files(const fs::path& path) {
  // When the link cannot be followed only the folder of `path` is cleaned.
  const fs::path target = follow_symlinks(path).value_or(path);
  int removed = 0;
  for (const fs::path& file : {path, target}) {
    const UniqueFd dir_fd(open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.valid()) continue;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      struct stat attributes;
      if (!is_temp_name_of(name, file) ||
          fstatat(dir_fd.get(), name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(attributes.st_mode)) {
        continue;
      }
      // A save in progress (in another instance) holds its file locked.
      const UniqueFd temp(openat(dir_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!temp.valid() || flock(temp.get(), LOCK_EX | LOCK_NB) != 0) continue;
      if (unlinkat(dir_fd.get(), name.c_str(), 0) == 0) ++removed;
    }
    if (target == path) break;
  }
  return removed;
}

Outcome save_app_data(const std::optional<fs::path>& dir, const std::string& data) {
  if (!dir) return Outcome::failure(kNoDirectory);
  if (const auto created = create_dir_all(*dir); !created) {
    return Outcome::failure("Failed to create app data directory: " + created.error().text());
  }
  if (const auto written = replace_file_atomically(*dir / kAppDataFileName, data); !written) {
    return Outcome::failure("Failed to write data: " + written.error().text());
  }
  return Outcome::success();
}

}  // namespace quorvel
