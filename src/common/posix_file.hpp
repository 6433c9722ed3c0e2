#pragma once
// Small owners and loops over POSIX file descriptors, shared by the host's
// file code: a descriptor that closes itself, whole reads and whole writes
// that retry on EINTR and short counts.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/io_error.hpp"

namespace quorvel {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Reads until end of file; fails with EFBIG once more than `max_bytes` arrive.
Expected<std::string, IoError> read_all(int fd, size_t max_bytes = SIZE_MAX);

// Writes every byte.
Expected<void, IoError> write_all(int fd, std::string_view bytes);

}  // namespace quorvel
