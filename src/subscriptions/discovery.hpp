#pragma once
// Feed discovery: when an address answers with a web page instead of a
// feed, the feeds that the page announces in its <link rel="alternate">
// elements.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/outcome.hpp"

namespace quorvel::feeds {
struct FetchLimits;
}

namespace quorvel::subscriptions {

struct FeedLink {
  std::string url;    // absolute, http or https
  std::string title;  // the link's title; empty when it has none
  std::string type;   // the media type in lower case, without parameters
};

// How long reading one page's markup may take; markup can be made to cost
// time by the square of its nesting.
inline constexpr std::chrono::seconds kMaxPageReadTime{10};
inline constexpr std::string_view kPageTooComplex =
    "Unable to read the page: its markup would take more memory than the limit (6 times its "
    "size, at most 96 MB)";
inline constexpr std::string_view kPageTooSlow =
    "Unable to read the page: its markup took longer than the limit of 10 s to read";

// The RSS, Atom and JSON Feed links of an HTML page (UTF-8), in tree order,
// each address once: rel holds "alternate" (and not "stylesheet") or
// "feed"; addresses are resolved against the first <base href>, itself
// resolved against `page_url`, else against `page_url`. Links of type
// application/json are included; they may be JSON Feeds or any other JSON.
// The page's tree may take what a feed's may (feeds::max_feed_tree_bytes);
// a page whose whole tree would take more is read up to its <body> tag,
// and fails with kPageTooComplex when even that is too much. Past
// `deadline` the reading fails with kPageTooSlow.
Expected<std::vector<FeedLink>> find_feed_links(std::string_view html, std::string_view page_url,
                                                std::chrono::steady_clock::time_point deadline);
// The same within kMaxPageReadTime from now.
Expected<std::vector<FeedLink>> find_feed_links(std::string_view html, std::string_view page_url);

// `href` resolved against the absolute address `base`; empty when either
// cannot be read or the result is not http or https.
std::string resolve_url(std::string_view base, std::string_view href);

// What an address gives, fetched within the same bounds as a feed (the page
// decoded by decode_html; the application/json links it announces, at most
// four, fetched at the same time to see which are JSON Feeds):
//   {"kind":"feed","title":...,"homePage":...}   the address is a feed
//   {"kind":"page","url":...,"feeds":[{"url","title","type"}]}
//                                                a web page and the feeds it
//                                                announces (maybe none)
// or the failure text of fetch_rss_feed ("Failed to fetch feed: ...",
// "Unable to parse feed as RSS or Atom", ...) or of find_feed_links.
Outcome discover_feed(const std::string& url);
Outcome discover_feed_with_limits(const std::string& url, const feeds::FetchLimits& limits);

}  // namespace quorvel::subscriptions
