#pragma once
// libcurl, loaded while the program runs: the executable does not link it,
// since its dependencies cost the dynamic loader 11-14 ms before main() and
// nothing is fetched until well after the window has painted. Its functions
// are taken into a table whose members have the types curl's own header
// gives them, so every call is still checked against that header.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "common/expected.hpp"
#include "common/shared_library.hpp"

namespace quorvel::feeds {

// The library's file name: the SONAME of libcurl 7.x and 8.x.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// Every libcurl function the program calls, each named without its "curl_"
// prefix; X(name) is applied to each.
// clang-format off
#define QUORVEL_CURL_FUNCTIONS(X)                                                    \
  X(global_init)                                                                     \
  X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_perform) X(easy_getinfo)        \
  X(easy_strerror)                                                                   \
  X(url) X(url_cleanup) X(url_set) X(url_get) X(url_strerror)                        \
  X(slist_append) X(slist_free_all) X(free)
// clang-format on

struct CurlLibrary {
#define QUORVEL_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
  QUORVEL_CURL_FUNCTIONS(QUORVEL_CURL_MEMBER)
#undef QUORVEL_CURL_MEMBER
  // Keeps the functions above loaded.
  std::shared_ptr<SharedLibrary> library;
};

// Loads the library of that file name, takes its functions and initialises
// it. The error says what failed, with the loader's text (which names a
// missing function).
Expected<CurlLibrary> load_curl_library(const std::string& file_name);

// Starts loading libcurl for the process on a thread of its own; only the
// first call does anything.
void preload_curl_library();

// The process's libcurl; waits for a load under way, and starts one when
// none was. Loaded once: a failure stays, and is the cause of every fetch's
// failure.
const Expected<CurlLibrary>& curl_library();

}  // namespace quorvel::feeds
