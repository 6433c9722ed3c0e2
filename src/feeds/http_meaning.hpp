#pragma once
// What a response's status and headers ask of the next request: how long the
// answer stays fresh (Cache-Control max-age), how long a busy server wants
// readers to wait (Retry-After), and the host such a wait applies to. Pure
// functions over texts, beside the client that receives them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::feeds {

// Milliseconds since the Unix epoch.
using UnixMillis = std::int64_t;

// The longest a server can make us wait: a week.
inline constexpr UnixMillis kLongestWaitMillis = 7LL * 24 * 60 * 60 * 1000;

// The max-age of a Cache-Control header, in seconds; the directive may stand
// anywhere in the list, in any case.
std::optional<std::int64_t> max_age(std::string_view cache_control);

// When a Retry-After value (seconds, or an HTTP date) lets the next request
// go, at most kLongestWaitMillis from `now` and never before it; nothing when
// unreadable.
std::optional<UnixMillis> retry_after(std::string_view value, UnixMillis now);

// The statuses with which a server says it is busy (429 Too Many Requests,
// 503 Service Unavailable), whose Retry-After then holds for its host.
constexpr bool asks_readers_to_wait(long status) { return status == 429 || status == 503; }

constexpr bool is_success(long status) { return status >= 200 && status <= 299; }

// The host part of an address, lower case and with its port
// ("example.com:8080"), without user name and password: the unit a server's
// request to wait applies to. An address without a scheme is its own host.
std::string host_of(std::string_view url);

}  // namespace quorvel::feeds
