#pragma once
// A lock on a data folder for the life of the process: two programs writing
// the same files would each drop the other's changes at their next save, so
// only one at a time may hold the folder. The platform's file lock is behind
// this one class (Linux: flock on a file in the folder, released by the
// kernel when the process ends, however it ends).

#include <filesystem>
#include <string>

#include "common/expected.hpp"

namespace quorvel {

class FolderLock {
 public:
  FolderLock() = default;  // holds nothing
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Takes the folder `dir` (made when missing) through the file `name` in
  // it, without waiting. Fails, with the system's text, only when another
  // process holds it; a folder where no lock file can be made (read-only,
  // not a folder) gives a lock that holds nothing, since nothing can be
  // written there either.
  static Expected<FolderLock> take(const std::filesystem::path& dir, const std::string& name);

  bool held() const { return handle_ >= 0; }

 private:
  explicit FolderLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace quorvel
