// What responses ask of the next request: freshness, waits and their host.

#include "feeds/http_meaning.hpp"

#include <gtest/gtest.h>

namespace quorvel::feeds {
namespace {

TEST(RetryAfter, ReadsSecondsOrAnHttpDateWithinAWeek) {
  // This is 14 Nov 2023 22:13:20 UTC; the two date cases are laid around it and must move with it.
  const UnixMillis now = 1'700'000'000'000;
  const struct {
    const char* value;
    // An empty optional differs from one holding `now`: "0" allows a request at once, "soon" gives
    // no time.
    std::optional<UnixMillis> until;
  } cases[] = {
      {"120", now + 120'000},
      {"0", now},
      {"Tue, 14 Nov 2023 22:23:20 GMT", 1'700'000'600'000},  // ten minutes on
      {"Mon, 13 Nov 2023 00:00:00 GMT", now},                // past: now
      {"99999999", now + 7LL * 24 * 3600 * 1000},            // capped
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after(c.value, now), c.until) << c.value;
}

// The tab case needs trimming and case folding together, while "max-age=" finds the directive but
// no digits.
TEST(MaxAge, ReadsTheDirectiveAnywhereInTheHeader) {
  const struct {
    const char* header;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"max-age=600", 600},
      {"public, max-age=3600", 3600},
      {"Max-Age=60, must-revalidate", 60},
      {"public,\tMAX-AGE=5", 5},
      {"s-maxage=10", std::nullopt},
      {"no-cache", std::nullopt},
      {"", std::nullopt},
      {"max-age=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(max_age(c.header), c.seconds) << c.header;
}

// The password holding '@' checks that the last one ends the credentials, and the bracketed
// address that colons never split the host. Text without "://" comes back unchanged.
TEST(HostOf, IsTheLowerCaseHostAndPortWithoutCredentials) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://example.com/feed.xml", "example.com"},
      {"https://Example.COM:8443/a?b#c", "example.com:8443"},
      {"http://user:p@ss@host.org/feed", "host.org"},
      {"http://host.org?feed=1", "host.org"},
      {"http://[::1]:8080/feed", "[::1]:8080"},
      {"http://host.org", "host.org"},
      {"not an address", "not an address"},
  };
  // The address is printed on failure because all cases share this line.
  for (const auto& c : cases) EXPECT_EQ(host_of(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace quorvel::feeds
