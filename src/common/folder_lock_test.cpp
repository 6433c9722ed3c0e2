// The data folder's lock between real processes on the real file system.

#include "common/folder_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/folder-lock-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Whether another process can take the folder now: 0 yes, 1 refused, 2 other.
int taken_by_another_process(const fs::path& dir) {
  const pid_t child = fork();
  if (child == 0) {
    const auto lock = FolderLock::take(dir, "test.lock");
    _exit(lock ? (lock->held() ? 0 : 2) : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(FolderLock, OneHolderAtATimeUntilItLetsGo) {
  TempDir dir;
  const fs::path data = dir.path() / "data" / "app";  // made on a first start
  {
    auto first = FolderLock::take(data, "test.lock");
    ASSERT_TRUE(first && first->held());
    EXPECT_EQ(taken_by_another_process(data), 1);
    // A second take in the same process is refused as well.
    const auto second = FolderLock::take(data, "test.lock");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("os error"), std::string::npos) << second.error();
    // Moved, the lock is still held once.
    FolderLock moved = std::move(*first);
    EXPECT_EQ(taken_by_another_process(data), 1);
  }
  EXPECT_EQ(taken_by_another_process(data), 0);
  EXPECT_TRUE(FolderLock::take(data, "test.lock"));
}

TEST(FolderLock, AFolderWithoutRoomForALockFileIsNotRefused) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const auto lock = FolderLock::take(dir.path() / "file", "test.lock");
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->held());
}

}  // namespace
}  // namespace quorvel
