#pragma once
// The one place that formats operating-system I/O errors for the front end:
// the system's message, then " (os error N)". IoError is how the host's file
// functions say they failed: the errno of the step that failed.

#include <string>

#include "common/expected.hpp"

namespace quorvel {

std::string io_error_text(int errno_value);

struct IoError {
  int code = 0;  // the errno
  std::string text() const { return io_error_text(code); }
};

// The failure of a file function, from the errno of the step that failed.
inline Unexpected<IoError> io_failure(int errno_value) { return {IoError{errno_value}}; }

}  // namespace quorvel
