/*
 * Checks that load_curl_library reports its cause for a file that cannot be opened and for a
 * library without curl's functions.
 */
#include "feeds/curl_library.hpp"

#include <gtest/gtest.h>

namespace quorvel::feeds {
namespace {

TEST(LoadCurlLibrary, SaysWhyALibraryCannotServeAsLibcurl) {
  struct Case {
    const char* file;
    const char* expected_start;
    const char* expected_cause;
  };
  for (const Case& c : {
           Case{"libquorvel-absent.so.9", "the HTTP library could not be loaded: ",
                "libquorvel-absent.so.9: cannot open shared object file"},
           // A library that is there, but is not libcurl.
           Case{"libc.so.6",
                "the HTTP library lacks a function: ", "undefined symbol: curl_global_init"},
       }) {
    SCOPED_TRACE(c.file);
    const Expected<CurlLibrary> loaded = load_curl_library(c.file);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(c.expected_start)) << loaded.error();
    // The loader may put the library's path before its message, so the cause is looked for
    // anywhere in the text; global_init is named because it is taken first.
    EXPECT_NE(loaded.error().find(c.expected_cause), std::string::npos) << loaded.error();
  }
}

}  // namespace
}  // namespace quorvel::feeds
