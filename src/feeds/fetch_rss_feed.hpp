#pragma once
// fetch_rss_feed: the address of a feed in, its items as FeedItem records (a
// JSON array) or one error text out. The request, the parsers and every
// bound: docs/feed-fetching.md.

#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/outcome.hpp"

namespace quorvel {

namespace feeds {
struct FetchLimits;
struct HttpResponse;
struct HttpFailure;
}  // namespace feeds

Outcome fetch_rss_feed(const std::string& url, const std::string& feed_id);

// The same with other bounds on the network, for tests.
Outcome fetch_rss_feed_with_limits(const std::string& url, const std::string& feed_id,
                                   const feeds::FetchLimits& limits);

// The description of a response whose status is not 2xx, which
// fetch_rss_feed answers after "Failed to fetch feed: ".
std::string status_failure(const feeds::HttpResponse& response);

namespace feeds {
// The failure text of a response that brings no feed body (a failed request
// or body, a status other than 2xx), as fetch_rss_feed answers it; none for
// a usable response. Discovery answers the same.
std::optional<std::string> fetch_failure_text(const Expected<HttpResponse, HttpFailure>& response);
}  // namespace feeds

}  // namespace quorvel
