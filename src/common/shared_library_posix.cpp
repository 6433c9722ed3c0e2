#include <dlfcn.h>

#include "common/shared_library.hpp"

namespace quorvel {

namespace {

std::string loader_error(const std::string& fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

}  // namespace

void SharedLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

Expected<SharedLibrary> SharedLibrary::open(const std::string& name) {
  // Lazy binding: a function's address is looked up at its first call, so
  // the functions of the dependencies that are never called cost nothing.
  // Deep binding: the library and its dependencies find their own symbols
  // among themselves before the program's 170 or so libraries, which took
  // libcurl's load from 13-15 ms of CPU to 4-6. AddressSanitizer refuses it.
  int flags = RTLD_LAZY | RTLD_LOCAL;
#if !defined(__SANITIZE_ADDRESS__)
  flags |= RTLD_DEEPBIND;
#endif
  void* handle = dlopen(name.c_str(), flags);
  if (!handle) return Unexpected(loader_error(name + ": cannot be loaded"));
  return SharedLibrary(handle);
}

Expected<void*> SharedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_.get(), name);
  // A symbol may be null by right; only dlerror tells a missing one apart.
  if (const char* text = dlerror()) return Unexpected(std::string(text));
  return address;
}

}  // namespace quorvel
