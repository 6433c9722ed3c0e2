// normalize_http_url: addresses as the WHATWG URL parser reads them.

#include "feeds/feed_url.hpp"

#include <gtest/gtest.h>

namespace quorvel::feeds {
namespace {

TEST(NormalizeHttpUrl, WritesAddressesAsABrowserRequestsThem) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      // Percent-encoded by part: the query keeps what the path encodes.
      {"http://host/a b.xml", "http://host/a%20b.xml"},
      {"http://host/feed?q=a b", "http://host/feed?q=a%20b"},
      {"http://host/\"<>.xml?x=\"<>'", "http://host/%22%3C%3E.xml?x=%22%3C%3E%27"},
      {"http://host/{a}^`|?{a}^`|", "http://host/%7Ba%7D%5E%60|?{a}^`|"},
      {"http://host/caf\xC3\xA9?caf\xC3\xA9", "http://host/caf%C3%A9?caf%C3%A9"},
      {"http://host/\x01\x7F", "http://host/%01%7F"},
      {"http://host/?a=1&b=/?:@;", "http://host/?a=1&b=/?:@;"},
      // What is already encoded stays, and so does a lone "%".
      {"http://host/a%20b?c%3Dd", "http://host/a%20b?c%3Dd"},
      {"http://host/100%", "http://host/100%"},
      // Backslashes and any run of slashes after the scheme.
      {"http:\\\\host\\dir\\feed.xml", "http://host/dir/feed.xml"},
      {"https:example.com/feed", "https://example.com/feed"},
      {"http:////host//a", "http://host//a"},
      // Scheme and host in lower case; a host may be percent-encoded.
      {"HTTP://Example.COM/Feed", "http://example.com/Feed"},
      {"http://ex%41mple.com/", "http://example.com/"},
      // Controls and spaces at the ends go, tabs and newlines anywhere.
      {"  \x01http://host/a\tb\nc\r\n  ", "http://host/abc"},
      // Dot segments, also percent-encoded.
      {"http://host/a/./b/../c", "http://host/a/c"},
      {"http://host/a/%2e%2E/b", "http://host/b"},
      {"http://host/a/.%2e", "http://host/"},
      {"http://host/a/.", "http://host/a/"},
      {"http://host/../../x", "http://host/x"},
      {"http://host/a\\..\\b", "http://host/b"},
      // An empty path is "/"; the fragment is never sent.
      {"http://host", "http://host/"},
      {"http://host?x", "http://host/?x"},
      {"http://host/feed?#top", "http://host/feed?"},
      {"http://host/feed#top?x", "http://host/feed"},
      // Ports: the default one and an empty one go, leading zeros too.
      {"http://host:80/x", "http://host/x"},
      {"https://host:443/", "https://host/"},
      {"http://host:0080/", "http://host/"},
      {"http://host:/", "http://host/"},
      {"https://host:80/", "https://host:80/"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[::1]/", "http://[::1]/"},
      // The last "@" ends the user information; the first ":" in it, the
      // user name.
      {"http://us er:p@ss:w@host/", "http://us%20er:p%40ss%3Aw@host/"},
      {"http://user@host/", "http://user@host/"},
      {"http://:pw@host/", "http://:pw@host/"},
      {"http://@host/", "http://host/"},
      // Other schemes and texts without one are left for the caller to refuse.
      {"ftp://x/a b", "ftp://x/a b"},
      {" example ", "example"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_http_url(c.url), c.expected) << c.url;
  }
}

TEST(NormalizeHttpUrl, FindsTheSchemeAsTheParserDoes) {
  const struct {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"HTTPS://x", "https"}, {" \th\nttp://x", "http"}, {"feed+x-y.z:1", "feed+x-y.z"},
      {"example", ""},        {"1http://x", ""},         {"://x", ""},
      {"a b:c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scheme_of(c.url), c.scheme) << c.url;
}

}  // namespace
}  // namespace quorvel::feeds
