#pragma once
// The one place that formats operating-system I/O errors for the front end:
// the system's message, then " (os error N)".

#include <string>

namespace quorvel {

std::string io_error_text(int errno_value);

}  // namespace quorvel
