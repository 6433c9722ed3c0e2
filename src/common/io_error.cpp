#include "common/io_error.hpp"

#include <cstring>

namespace quorvel {

std::string io_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace quorvel
