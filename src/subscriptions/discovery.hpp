#pragma once
// Feed discovery: when an address answers with a web page instead of a
// feed, the feeds that the page announces in its <link rel="alternate">
// elements.

#include <string>
#include <string_view>
#include <vector>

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

// The RSS, Atom and JSON Feed links of an HTML page (UTF-8), in tree order,
// each address once: rel holds "alternate" (and not "stylesheet") or
// "feed"; addresses are resolved against the first <base href>, itself
// resolved against `page_url`, else against `page_url`. Links of type
// application/json are included; they may be JSON Feeds or any other JSON.
std::vector<FeedLink> find_feed_links(std::string_view html, std::string_view page_url);

// `href` resolved against the absolute address `base`; empty when either
// cannot be read or the result is not http or https.
std::string resolve_url(std::string_view base, std::string_view href);

// What an address gives, fetched within the same bounds as a feed:
//   {"kind":"feed","title":...,"homePage":...}   the address is a feed
//   {"kind":"page","url":...,"feeds":[{"url","title","type"}]}
//                                                a web page and the feeds it
//                                                announces (maybe none)
// or the failure text of fetch_rss_feed ("Failed to fetch feed: ...",
// "Unable to parse feed as RSS or Atom", ...).
Outcome discover_feed(const std::string& url);
Outcome discover_feed_with_limits(const std::string& url, const feeds::FetchLimits& limits);

}  // namespace quorvel::subscriptions
