#include "feeds/fetch_rss_feed.hpp"

#include "feeds/feed_reader.hpp"
#include "feeds/http_client.hpp"

namespace quorvel {

// "HTTP status client error (404 Not Found) for url (...)": a body sent with
// a failing status is an error page, not the feed, even when it parses.
std::string status_failure(const feeds::HttpResponse& response) {
  const long status = response.status;
  const char* kind = status >= 500   ? "server error"
                     : status >= 400 ? "client error"
                     : status >= 300 ? "redirection"
                                     : "unexpected status";
  std::string code = std::to_string(status);
  if (!response.reason.empty()) code += " " + response.reason;
  return "HTTP status " + std::string(kind) + " (" + code + ") for url (" + response.url + ")";
}

std::optional<std::string> feeds::fetch_failure_text(
    const Expected<HttpResponse, HttpFailure>& response) {
  if (!response) {
    const HttpFailure& failure = response.error();
    return (failure.kind == HttpFailure::Kind::body ? "Failed to read feed content: "
                                                    : "Failed to fetch feed: ") +
           failure.description;
  }
  if (response->status < 200 || response->status > 299) {
    return "Failed to fetch feed: " + status_failure(*response);
  }
  return std::nullopt;
}

Outcome fetch_rss_feed_with_limits(const std::string& url, const std::string& feed_id,
                                   const feeds::FetchLimits& limits) {
  auto response = feeds::http_get({url, limits});
  if (auto failure = feeds::fetch_failure_text(response)) return Outcome::failure(*failure);
  return feeds::read_feed(std::move(response->body), response->content_type, feed_id);
}

Outcome fetch_rss_feed(const std::string& url, const std::string& feed_id) {
  return fetch_rss_feed_with_limits(url, feed_id, feeds::FetchLimits{});
}

}  // namespace quorvel
