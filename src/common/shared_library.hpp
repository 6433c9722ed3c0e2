#pragma once
// A library loaded while the program runs rather than by the dynamic loader
// before main(): for libraries with many dependencies that the program only
// needs after it has started (libcurl: about 16 of them, 11-14 ms of the
// start). The platform's loader is behind this one class.

#include <memory>
#include <string>

#include "common/expected.hpp"

namespace quorvel {

class SharedLibrary {
 public:
  // Opens the library by its file name (a SONAME such as "libcurl.so.4",
  // found where the system's loader looks); its symbols stay private to it,
  // and it binds to its own and its dependencies' symbols first. The error
  // is the loader's own text.
  static Expected<SharedLibrary> open(const std::string& name);

  // The address of an exported function or variable; the error names it.
  Expected<void*> symbol(const char* name) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace quorvel
