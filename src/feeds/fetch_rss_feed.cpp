#include "feeds/fetch_rss_feed.hpp"

#include "feeds/feed_reader.hpp"
#include "feeds/http_client.hpp"

namespace quorvel {

Outcome fetch_rss_feed_with_limits(const std::string& url, const std::string& feed_id,
                                   const feeds::FetchLimits& limits) {
  feeds::HttpResponse response = feeds::http_get(url, limits);
  switch (response.failure) {
    case feeds::HttpResponse::Failure::request:
      return Outcome::failure("Failed to fetch feed: " + response.description);
    case feeds::HttpResponse::Failure::body:
      return Outcome::failure("Failed to read feed content: " + response.description);
    case feeds::HttpResponse::Failure::none:
      break;
  }
  return feeds::read_feed(std::move(response.body), response.content_type, feed_id);
}

Outcome fetch_rss_feed(const std::string& url, const std::string& feed_id) {
  return fetch_rss_feed_with_limits(url, feed_id, feeds::FetchLimits{});
}

}  // namespace quorvel
