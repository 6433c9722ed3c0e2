/*
 * Turns a shared library's file name into a filled and initialised table of curl functions, and
 * keeps one such result for the process. preload_curl_library starts the load on another thread;
 * curl_library starts it too if needed, then waits for the shared result.
 */
#include "feeds/curl_library.hpp"

#include <future>
#include <mutex>

namespace quorvel::feeds {

namespace {

struct ProcessLoad {
  std::once_flag started;
  std::shared_future<Expected<CurlLibrary>> loaded;
};

ProcessLoad& process_load() {
  static ProcessLoad load;
  return load;
}

}  // namespace

Expected<CurlLibrary> load_curl_library(const std::string& file_name) {
  auto library = SharedLibrary::open(file_name);
  if (!library) return Unexpected("the HTTP library could not be loaded: " + library.error());
  CurlLibrary curl;
#define QUORVEL_CURL_TAKE(name)                                                 \
  if (auto address = library->symbol("curl_" #name)) {                          \
    curl.name = reinterpret_cast<decltype(curl.name)>(*address);                \
  } else {                                                                      \
    return Unexpected("the HTTP library lacks a function: " + address.error()); \
  }
  // The first missing function returns from here, so the table is complete before its global_init
  // is called.
  QUORVEL_CURL_FUNCTIONS(QUORVEL_CURL_TAKE)
#undef QUORVEL_CURL_TAKE
  if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Unexpected(std::string("the HTTP library could not be initialised: ") +
                      curl.easy_strerror(code));
  }
  // Shared, so copies of the table keep the library open too.
  curl.library = std::make_shared<SharedLibrary>(std::move(*library));
  return curl;
}

void preload_curl_library() {
  ProcessLoad& load = process_load();
  std::call_once(load.started, [&load] {
    load.loaded =
        std::async(std::launch::async, [] { return load_curl_library(kCurlLibraryName); }).share();
  });
}

const Expected<CurlLibrary>& curl_library() {
  // Makes sure the future is set before get() is called on it.
  preload_curl_library();
  return process_load().loaded.get();
}

}  // namespace quorvel::feeds
