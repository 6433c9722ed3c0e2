#pragma once
// The one network operation of feed retrieval: GET an address with libcurl
// and read the whole body.

#include <chrono>
#include <cstddef>
#include <string>

namespace quorvel::feeds {

// Bounds that keep a hung or hostile server from holding a tile forever or
// filling memory. The program always uses the defaults; tests pass smaller
// ones.
struct FetchLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};  // name lookup, TCP, TLS
  std::chrono::seconds stall_timeout{30};  // no byte arriving for this long
  std::size_t max_body_bytes = 50 * 1024 * 1024;
};

struct HttpResponse {
  enum class Failure { none, request, body };
  Failure failure = Failure::none;
  // When failed: the kind of failure, " for url (...)" and ": " with the cause,
  // e.g. "error sending request for url (http://127.0.0.1:1/): Failed to connect ...".
  std::string description;
  std::string body;
  std::string content_type;  // of the final response; empty when there is none
};

// Any status counts as a response. Follows up to 10 redirects, http and
// https only; proxies from the environment; certificates verified.
HttpResponse http_get(const std::string& url, const FetchLimits& limits);

}  // namespace quorvel::feeds
