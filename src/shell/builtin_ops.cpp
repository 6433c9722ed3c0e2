#include "shell/builtin_ops.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/io_error.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"
#include "links/link_opener.hpp"
#include "store/app_data_store.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The path `requested` names relative to the scope: a relative path as it
// is, an absolute one only when it starts with the scope (as given or with
// its links resolved). Resolving it is left to the file system, after a
// path that climbs out on paper has been refused.
std::optional<std::string> relative_to_scope(const fs::path& scope, const std::string& requested) {
  if (requested.empty() || requested.find('\0') != std::string::npos) return std::nullopt;
  const fs::path path(requested);
  if (path.is_relative()) {
    // Leaving the folder on paper is refused before the file system is asked.
    const fs::path folded = path.lexically_normal();
    if (!folded.empty() && *folded.begin() == "..") return std::nullopt;
    return requested;
  }
  std::error_code error;
  for (const fs::path& root : {scope, fs::weakly_canonical(scope, error)}) {
    const fs::path rest = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (!rest.empty() && *rest.begin() != "..") return rest.string();
  }
  return std::nullopt;
}

// Walks `path` below the scope one component at a time: "." stays, ".."
// climbs (never above the scope), a relative symbolic link is replaced by
// its text, an absolute one leaves the scope (EXDEV).
Expected<UniqueFd, IoError> open_by_components(int scope_fd, const std::string& path, int flags) {
  std::vector<std::string> pending;  // components still to walk, last first
  auto push_components = [&pending](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t slash = text.find('/', start);
      const size_t end = slash == std::string::npos ? text.size() : slash;
      if (end > start) parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  if (!path.empty() && path[0] == '/') return io_failure(EXDEV);
  push_components(path);

  std::vector<UniqueFd> walked;  // the folders above the current one
  UniqueFd current(fcntl(scope_fd, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return io_failure(errno);
  bool opened_as_asked = false;
  for (int links = 0; !pending.empty();) {
    opened_as_asked = false;
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (walked.empty()) return io_failure(EXDEV);
      current = std::move(walked.back());
      walked.pop_back();
      continue;
    }
    struct stat attributes;
    if (fstatat(current.get(), name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
      return io_failure(errno);
    if (S_ISLNK(attributes.st_mode)) {
      if (++links > 40) return io_failure(ELOOP);
      std::string link(4096, '\0');
      const ssize_t length = readlinkat(current.get(), name.c_str(), link.data(), link.size());
      if (length < 0) return io_failure(errno);
      link.resize(static_cast<size_t>(length));
      if (!link.empty() && link[0] == '/')
        return io_failure(EXDEV);  // absolute links leave
                                   // the scope
      push_components(link);
      continue;
    }
    const bool last = pending.empty();
    UniqueFd next(openat(current.get(), name.c_str(),
                         (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return io_failure(errno);
    walked.push_back(std::move(current));
    current = std::move(next);
    opened_as_asked = last;
  }
  if (opened_as_asked) return current;
  // The path ended at a folder (or the scope itself): open it as asked.
  UniqueFd folder(openat(current.get(), ".", flags | O_CLOEXEC));
  if (!folder.valid()) return io_failure(errno);
  return folder;
}

// Opens `path` below the folder `scope_fd` without leaving it, through ".."
// or links: the kernel's RESOLVE_BENEATH where it has one, else a walk
// component by component. A path that leads outside fails with EXDEV.
Expected<UniqueFd, IoError> open_below(int scope_fd, const std::string& path, int flags) {
  open_how how{};
  how.flags = static_cast<__u64>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  UniqueFd fd(static_cast<int>(syscall(SYS_openat2, scope_fd, path.c_str(), &how, sizeof how)));
  if (fd.valid()) return fd;
  if (errno != ENOSYS && errno != EPERM)
    return io_failure(errno);  // EPERM: a filter forbids
                               // openat2
  return open_by_components(scope_fd, path, flags);
}

// The file system's own path of an open descriptor.
Expected<fs::path, IoError> path_of(int fd) {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return io_failure(error.value() != 0 ? error.value() : EIO);
  return path;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Outcome read_failure(int error) {
  return Outcome::failure("failed to read file: " + io_error_text(error));
}

Outcome read_file(int fd, bool as_text) {
  struct stat attributes;
  if (fstat(fd, &attributes) != 0) return read_failure(errno);
  if (S_ISDIR(attributes.st_mode)) return read_failure(EISDIR);
  Expected<std::string, IoError> bytes = read_all(fd);
  if (!bytes) return read_failure(bytes.error().code);
  if (!as_text) {
    Json array = Json::array();
    for (unsigned char c : *bytes) array.push_back(c);
    return Outcome::success(std::move(array));
  }
  if (!is_valid_utf8(*bytes))
    return Outcome::failure("failed to read file: stream did not contain valid UTF-8");
  return Outcome::success(std::move(bytes).value());
}

std::optional<std::string> contents_bytes(const Json& contents) {
  if (contents.is_string()) return contents.get<std::string>();
  if (!contents.is_array()) return std::nullopt;
  std::string bytes;
  for (const Json& byte : contents) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(byte.get<unsigned>()));
  }
  return bytes;
}

// Where a write of `relative` lands: the existing file it resolves to below
// the scope, or a new name in a folder below the scope. EXDEV: outside.
Expected<fs::path, IoError> write_target(int scope_fd, const std::string& relative) {
  const auto existing = open_below(scope_fd, relative, O_PATH);
  if (existing) {
    if (same_file(existing->get(), scope_fd)) return io_failure(EXDEV);
    return path_of(existing->get());
  }
  if (existing.error().code != ENOENT) return io_failure(existing.error().code);
  const fs::path path(relative);
  const std::string leaf = path.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return io_failure(EXDEV);
  const std::string parent = path.parent_path().empty() ? "." : path.parent_path().string();
  const auto folder = open_below(scope_fd, parent, O_PATH | O_DIRECTORY);
  if (!folder) return io_failure(folder.error().code);
  const auto folder_path = path_of(folder->get());
  if (!folder_path) return io_failure(folder_path.error().code);
  return *folder_path / leaf;
}

Outcome file_operation(const std::string& operation, const fs::path& scope,
                       const std::string& requested, const CommandArgs& args) {
  const auto relative = relative_to_scope(scope, requested);
  const Outcome outside = Outcome::failure("path " + requested + " is outside the allowed scope");
  if (!relative) return outside;
  const UniqueFd scope_fd(open(scope.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const int scope_error = scope_fd.valid() ? 0 : errno;

  // A path that resolves outside, or to the scope folder itself.
  const auto leaves_scope = [&scope_fd](const Expected<UniqueFd, IoError>& fd) {
    return fd ? same_file(fd->get(), scope_fd.get()) : fd.error().code == EXDEV;
  };
  if (operation == "fs.exists") {
    if (scope_error) return Outcome::success(false);
    const auto fd = open_below(scope_fd.get(), *relative, O_PATH);
    if (leaves_scope(fd)) return outside;
    return Outcome::success(fd.has_value());
  }
  if (operation == "fs.read_file" || operation == "fs.read_text_file") {
    if (scope_error) return read_failure(scope_error);
    const auto fd = open_below(scope_fd.get(), *relative, O_RDONLY);
    if (leaves_scope(fd)) return outside;
    if (!fd) return read_failure(fd.error().code);
    return read_file(fd->get(), operation == "fs.read_text_file");
  }
  // fs.write_file, fs.write_text_file
  const Json& contents = args.value("contents");
  const auto bytes = contents_bytes(contents);
  if (!bytes) args.wrong_type("contents", contents, "a string or a list of bytes");
  const Expected<fs::path, IoError> target =
      scope_error ? io_failure(scope_error) : write_target(scope_fd.get(), *relative);
  if (!target && target.error().code == EXDEV) return outside;
  if (!target) return Outcome::failure("failed to write file: " + target.error().text());
  if (const auto written = replace_file_atomically(*target, *bytes); !written) {
    return Outcome::failure("failed to write file: " + written.error().text());
  }
  return Outcome::success();
}

}  // namespace

Expected<UniqueFd, IoError> open_in_scope(int scope_fd, const std::string& path, int flags,
                                          bool kernel_resolution) {
  return kernel_resolution ? open_below(scope_fd, path, flags)
                           : open_by_components(scope_fd, path, flags);
}

CommandList builtin_commands(const BuiltinContext& context, OpenRequests& open_requests) {
  const std::string prefix(kBuiltinPrefix);
  CommandList list{
      on_window_thread(
          prefix + "app.name",
          [name = context.product_name](const CommandArgs&) { return Outcome::success(name); }),
      on_window_thread(
          prefix + "app.version",
          [version = context.version](const CommandArgs&) { return Outcome::success(version); }),
      // Lets the page name the folder of app_data.json, e.g. when it cannot be read.
      on_window_thread(prefix + "app.data_dir",
                       [scope = context.file_scope](const CommandArgs&) {
                         return scope ? Outcome::success(scope->string())
                                      : Outcome::failure("Failed to get app data directory");
                       }),
      as_task(prefix + "opener.open_url",
              [](const CommandArgs& args) { return open_url(args.text("url")); }),
  };
  for (const char* operation :
       {"fs.read_file", "fs.read_text_file", "fs.write_file", "fs.write_text_file", "fs.exists"}) {
    list.push_back(on_window_thread(
        prefix + operation,
        [operation = std::string(operation), scope = context.file_scope](const CommandArgs& args) {
          const std::string path = args.text("path");
          if (!scope) return Outcome::failure("path " + path + " is outside the allowed scope");
          return file_operation(operation, *scope, path, args);
        }));
  }
  for (Command& command : open_request_commands(open_requests)) list.push_back(std::move(command));
  return list;
}

}  // namespace quorvel
