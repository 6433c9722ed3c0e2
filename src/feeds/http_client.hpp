#pragma once
// The one network operation of feed retrieval: GET an address with libcurl
// and read the whole body.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace quorvel::feeds {

// Bounds that keep a hung, dripping or hostile server from holding a tile
// forever or filling memory. The program always uses the defaults; tests
// pass smaller ones.
struct FetchLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};  // name lookup, TCP, TLS
  // The whole fetch, redirects and body included.
  std::chrono::milliseconds deadline{std::chrono::seconds(120)};
  // Fewer bytes a second than this, over `low_speed_time`, ends the fetch.
  long low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_time{30};
  std::size_t max_body_bytes = 50 * 1024 * 1024;
};

// The bounds of a fetch nobody waits for (a timer's refresh): a server
// slower than 4 KB a second over 15 s, or a fetch longer than a minute, is
// given up, at the latest where `limits` would, so that a few dripping
// servers do not hold the page's turns for minutes. The next refresh tries
// again; the refresh button uses `limits` themselves.
FetchLimits background_limits(const FetchLimits& limits);

// The longest validator (ETag, Last-Modified) worth keeping; real ones are
// a few dozen bytes.
inline constexpr std::size_t kMaxValidatorBytes = 256;

// A validator as it may be kept and sent back: `value` when it is printable
// ASCII (spaces inside allowed) of at most kMaxValidatorBytes, else empty.
// A CR or other control character sent back in a request header could end
// the line early for a server or proxy and start a header of the server's
// choosing.
std::string usable_validator(std::string_view value);

struct HttpRequest {
  std::string url;
  FetchLimits limits;
  // Validators of the copy the caller holds, sent as If-None-Match and
  // If-Modified-Since when usable (usable_validator); a 304 then answers
  // "unchanged".
  std::string etag = "";
  std::string last_modified = "";
};

// Why a GET brought no response: the request failed (address, connection,
// redirect, head) or the body did.
struct HttpFailure {
  enum class Kind { request, body };
  Kind kind = Kind::request;
  // The kind of failure, " for url (...)" and ": " with the cause, e.g.
  // "error sending request for url (http://127.0.0.1:1/): Failed to connect ...".
  std::string description;
};

// The final response, after redirects.
struct HttpResponse {
  long status = 0;
  std::string reason;  // the status line's reason phrase; HTTP/2 has none
  std::string url;     // as failures show it: without user name and password
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
  std::string content_type;                                  // empty when there is none
  // Where every redirect on the way was permanent (301, 308): the address
  // that now serves the feed. Empty when there was no redirect or a
  // temporary one.
  std::string moved_permanently_to;
  std::string body;

  // The first header of that name (any case).
  std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr long kMostRedirects = 10;

// Any status counts as a response; a failure is an HttpFailure. The address is normalized as a
// browser does (normalize_http_url). Follows up to kMostRedirects redirects, http and https only;
// proxies from the environment; certificates verified. When libcurl cannot be loaded, every request
// fails with the loader's reason.
Expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request);

// Loads libcurl on a thread of its own (the executable does not link it), so
// that the first http_get finds it ready; only the first call does anything.
// Without it, the first http_get loads it.
void preload_http_client();

}  // namespace quorvel::feeds
