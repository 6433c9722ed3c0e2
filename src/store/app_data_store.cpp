#include "store/app_data_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/io_error.hpp"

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

// Closes a file descriptor on every path out of a scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int read_all(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// Creates `dir` and its missing parents; an existing directory counts as
// success. Returns 0 or the errno of the step that failed.
int create_dir_all(const fs::path& dir) {
  if (dir.empty() || dir == dir.root_path()) return 0;
  if (mkdir(dir.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    if (const int parent = create_dir_all(dir.parent_path())) return parent;
    if (mkdir(dir.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  struct stat attributes;
  if (error == EEXIST && stat(dir.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode))
    return 0;
  return error;
}

}  // namespace

std::optional<fs::path> app_data_dir(const std::string& identifier) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return fs::path(xdg) / identifier;
  }
  if (auto home = home_dir()) return *home / ".local" / "share" / identifier;
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (end - p < length) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

Outcome load_app_data(const std::optional<fs::path>& dir) {
  if (!dir) return Outcome::failure(kNoDirectory);
  const fs::path file = *dir / kAppDataFileName;
  struct stat attributes;
  if (stat(file.c_str(), &attributes) != 0) return Outcome::success(kEmptyDocument);

  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Outcome::failure("Failed to read data: " + io_error_text(errno));
  FdCloser closer{fd};
  std::string text;
  if (const int error = read_all(fd, text)) {
    return Outcome::failure("Failed to read data: " + io_error_text(error));
  }
  if (!is_valid_utf8(text))
    return Outcome::failure("Failed to read data: stream did not contain valid UTF-8");
  return Outcome::success(std::move(text));
}

int replace_file_atomically(const fs::path& target, std::string_view bytes) {
  std::string temp_name =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_name.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp_name.c_str());
    return error;
  }
  // Make the rename itself durable; the new text is in place either way.
  const int dir_fd = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return 0;
}

Outcome save_app_data(const std::optional<fs::path>& dir, const std::string& data) {
  if (!dir) return Outcome::failure(kNoDirectory);
  if (const int code = create_dir_all(*dir)) {
    return Outcome::failure("Failed to create app data directory: " + io_error_text(code));
  }
  if (const int code = replace_file_atomically(*dir / kAppDataFileName, data)) {
    return Outcome::failure("Failed to write data: " + io_error_text(code));
  }
  return Outcome::success();
}

}  // namespace quorvel
