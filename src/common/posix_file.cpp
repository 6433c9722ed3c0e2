/*
 * Closes an owned descriptor when its owner ends or takes another, and repeats read and write
 * until the transfer is complete or fails. EINTR repeats the call; another errno is returned, and
 * what read_all had gathered is dropped.
 */
#include "common/posix_file.hpp"

#include <unistd.h>

#include <cerrno>

namespace quorvel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

Expected<std::string, IoError> read_all(int fd, size_t max_bytes) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    if (got == 0) return out;
    out.append(buffer, static_cast<size_t>(got));
    // Tested after the append, so exactly max_bytes is accepted.
    if (out.size() > max_bytes) return io_failure(EFBIG);
  }
}

Expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace quorvel
