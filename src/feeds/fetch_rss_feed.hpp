#pragma once
// fetch_rss_feed: the address of a feed in, its items as FeedItem records (a
// JSON array) or one error text out.

#include "common/outcome.hpp"

#include <string>

namespace quorvel {

Outcome fetch_rss_feed(const std::string& url, const std::string& feed_id);

}  // namespace quorvel
