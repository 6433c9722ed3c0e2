#pragma once
// The item store's commands: each command's arguments and the body of
// ItemCommands that answers it. Every one runs as a task of its own, since
// each may wait for the store or the network.

#include <string>

#include "bridge/command_bridge.hpp"
#include "feeds/feed_item.hpp"

namespace quorvel::items {

// The most items a fetch answers, so the most a `limit` may ask for.
inline constexpr int kMostAnsweredItems = static_cast<int>(feeds::kMostItemsPerAnswer);

// Over `items` (ItemCommands, or a stand-in with its members in a test),
// which outlives the commands.
template <typename Items>
CommandList item_command_list(Items& items) {
  Items* const store = &items;
  // Without `limit` a fetch answers the feed's whole list.
  const auto fetch_limit = [](const CommandArgs& args) {
    return args.optional_count("limit", kMostAnsweredItems);
  };
  return {
      as_task("fetch_rss_feed",
              [store, fetch_limit](const CommandArgs& args) {
                const std::string url = args.text("url");
                const std::string feed_id = args.text("feedId");
                return store->fetch_rss_feed(url, feed_id, fetch_limit(args));
              }),
      as_task("refresh_feed",
              [store, fetch_limit](const CommandArgs& args) {
                const std::string url = args.text("url");
                const std::string feed_id = args.text("feedId");
                return store->refresh_feed(url, feed_id, fetch_limit(args));
              }),
      as_task("load_stored_items",
              [store](const CommandArgs& args) {
                const std::string feed_id = args.text("feedId");
                return store->load_stored_items(feed_id, args.count("limit"));
              }),
      // No `feedIds`: every stored feed.
      as_task("load_stored_feeds",
              [store](const CommandArgs& args) {
                const auto feed_ids = args.optional_texts("feedIds");
                return store->load_stored_feeds(feed_ids, args.count("limit"));
              }),
      as_task("mark_items_read",
              [store](const CommandArgs& args) {
                const std::string feed_id = args.text("feedId");
                const auto ids = args.texts("ids");
                return store->mark_items_read(feed_id, ids, args.flag("read"));
              }),
      as_task(
          "mark_feed_read",
          [store](const CommandArgs& args) { return store->mark_feed_read(args.text("feedId")); }),
      as_task("keep_stored_feeds",
              [store](const CommandArgs& args) {
                return store->keep_stored_feeds(args.texts("feedIds"));
              }),
      as_task("item_store_notice",
              [store](const CommandArgs&) { return store->item_store_notice(); }),
  };
}

}  // namespace quorvel::items
