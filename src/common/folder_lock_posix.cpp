// FolderLock on POSIX systems: an exclusive flock on a file in the folder,
// kept open (and out of every program the process starts) until released.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/folder_lock.hpp"
#include "common/io_error.hpp"

namespace quorvel {

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) close(handle_);
}

Expected<FolderLock> FolderLock::take(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ignored;  // a folder that cannot be made gives no lock file below
  std::filesystem::create_directories(dir, ignored);
  const int handle =
      open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (handle < 0) return FolderLock();
  if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    close(handle);
    if (failure == EWOULDBLOCK) return Unexpected(io_error_text(failure));
    return FolderLock();  // a file system without locks
  }
  return FolderLock(handle);
}

}  // namespace quorvel
