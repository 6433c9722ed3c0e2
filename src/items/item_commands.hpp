#pragma once
// The item store behind the command bridge: one object per run that opens
// the store on a thread of its own once the program knows it is the one that
// runs (commands wait for it) and answers each item command as the front end
// expects it.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.hpp"
#include "items/feed_refresh.hpp"
#include "items/item_store.hpp"

namespace quorvel::items {

class ItemCommands {
 public:
  explicit ItemCommands(feeds::FetchLimits limits = {});

  // Starts opening the store, once. `dir`: the app data directory; none
  // keeps the store in memory. The notice of a store that could not be used
  // as it is goes to standard error too.
  void open(std::optional<std::filesystem::path> dir);

  // fetch_rss_feed: the list of FeedItem records, merged through the store;
  // with a `limit`, what load_stored_items answers once the store holds it.
  Outcome fetch_rss_feed(const std::string& url, const std::string& feed_id,
                         std::optional<int> limit);
  // The timer's refresh: the same answer, or null when the server's wait says not yet.
  Outcome refresh_feed(const std::string& url, const std::string& feed_id,
                       std::optional<int> limit);
  // {"items": the newest `limit` stored items, newest first, without their
  // `content`, "unreadCount", "lastSuccess", "lastFailure" (RFC 3339 or
  // null) and "movedTo" (text or null)}.
  Outcome load_stored_items(const std::string& feed_id, int limit);
  // {feed id: what load_stored_items answers}
  // for the named feeds, or every stored feed when none are named: all that
  // the tiles show at start, in one call.
  Outcome load_stored_feeds(const std::optional<std::vector<std::string>>& feed_ids, int limit);
  // The number of items whose mark changed.
  Outcome mark_items_read(const std::string& feed_id, const std::vector<std::string>& ids,
                          bool read);
  // The ids of the items it marked, which undo hands back to mark_items_read.
  Outcome mark_feed_read(const std::string& feed_id);
  Outcome keep_stored_feeds(const std::vector<std::string>& feed_ids);
  // What opening the store reported, or null.
  Outcome item_store_notice();

 private:
  ItemStore& store();
  Outcome refresh_feed_impl(const std::string& url, const std::string& feed_id, RefreshKind kind,
                            std::optional<int> limit);
  std::promise<std::shared_ptr<OpenedStore>> opening_;
  std::shared_future<std::shared_ptr<OpenedStore>> opened_;
  feeds::FetchLimits limits_;
};

}  // namespace quorvel::items
