#pragma once
// fetch_rss_feed with a memory: fetches a feed, folds its items into the item
// store and answers the merged list, whose items keep their ids and read
// marks from one fetch to the next.

#include <optional>
#include <string>

#include "common/outcome.hpp"
#include "feeds/http_client.hpp"
#include "items/item_store.hpp"

namespace quorvel::items {

enum class RefreshKind {
  on_demand,   // the tile's first show or the refresh button: always asks the server
  background,  // the timer: skipped while the server asked readers to wait
};

// Answers the JSON list of the feed's items, or the error text of
// fetch_rss_feed. With a `limit`, answers instead what stored_feed_json
// writes for the newest `limit` items: a tile takes that much, and the rest
// of the list need not cross to the page. A background refresh that the
// server's wait forbids does no network and answers null.
Outcome refresh_feed(ItemStore& store, const std::string& url, const std::string& feed_id,
                     RefreshKind kind, const feeds::FetchLimits& limits = {},
                     Millis now = now_millis(), std::optional<int> limit = std::nullopt);

}  // namespace quorvel::items
