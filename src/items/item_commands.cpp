/*
 * Turns item commands into Outcomes over one shared store. A detached thread opens the store and
 * hands it over through a promise, and a command that needs it blocks on the matching shared
 * future until then. Reads and marks run inside a wrapper that turns exceptions into failures,
 * while both fetch commands share one path that differs only in the refresh kind.
 */
#include "items/item_commands.hpp"

#include <cstdio>
#include <exception>
#include <thread>

namespace quorvel::items {

namespace {

// Runs one store operation; a database failure becomes the command's error.
template <typename Operation>
Outcome guarded(Operation operation) {
  try {
    return operation();
  } catch (const std::exception& error) {
    return Outcome::failure(std::string("Failed to use the item store: ") + error.what());
  }
}

}  // namespace

// The future is taken from opening_, so opening_ must stay declared before opened_: members are
// initialised in declaration order.
ItemCommands::ItemCommands(feeds::FetchLimits limits)
    : opened_(opening_.get_future().share()), limits_(limits) {}

void ItemCommands::open(std::optional<std::filesystem::path> dir) {
  // The detached thread uses `this`, so the object must outlive the opening.
  std::thread([this, dir = std::move(dir)] {
    try {
      auto opened = std::make_shared<OpenedStore>(
          open_item_store(dir ? *dir / kItemStoreFileName : ":memory:"));
      // Set before set_value, since waiting commands read the notice without a lock once the
      // promise is fulfilled.
      if (!dir)
        opened->notice =
            "No app data directory: stored items and read marks are kept only until the "
            "program ends.";
      if (!opened->notice.empty()) std::fprintf(stderr, "%s\n", opened->notice.c_str());
      opening_.set_value(std::move(opened));
    } catch (...) {
      // Kept in the shared future, so each later get() throws it again instead of waiting forever.
      opening_.set_exception(std::current_exception());
    }
  }).detach();
}

ItemStore& ItemCommands::store() { return *opened_.get()->store; }

Outcome ItemCommands::fetch_rss_feed(const std::string& url, const std::string& feed_id,
                                     std::optional<int> limit) {
  return refresh_feed_impl(url, feed_id, RefreshKind::on_demand, limit);
}

Outcome ItemCommands::refresh_feed(const std::string& url, const std::string& feed_id,
                                   std::optional<int> limit) {
  return refresh_feed_impl(url, feed_id, RefreshKind::background, limit);
}

Outcome ItemCommands::refresh_feed_impl(const std::string& url, const std::string& feed_id,
                                        RefreshKind kind, std::optional<int> limit) {
  // The items:: is needed: the member refresh_feed would otherwise hide the free function.
  return items::refresh_feed(store(), url, feed_id, kind, limits_, now_millis(), limit);
}

Outcome ItemCommands::load_stored_items(const std::string& feed_id, int limit) {
  // store() is called inside the lambda, so a failed opening is also answered as an error.
  return guarded([&] {
    return Outcome::success_json_text(stored_feed_json(stored_feed(store(), feed_id, limit)));
  });
}

Outcome ItemCommands::load_stored_feeds(const std::optional<std::vector<std::string>>& feed_ids,
                                        int limit) {
  return guarded([&] {
    std::string json = "{";
    for (const StoredFeed& feed : stored_feeds(store(), feed_ids, limit)) {
      // Longer than the opening brace means a feed is already written; no feeds give "{}".
      if (json.size() > 1) json += ',';
      json += Json(feed.feed_id).dump();
      json += ':';
      json += stored_feed_json(feed);
    }
    return Outcome::success_json_text(json + "}");
  });
}

Outcome ItemCommands::mark_items_read(const std::string& feed_id,
                                      const std::vector<std::string>& ids, bool read) {
  return guarded([&] { return Outcome::success(mark_items(store(), feed_id, ids, read)); });
}

Outcome ItemCommands::mark_feed_read(const std::string& feed_id) {
  return guarded([&] { return Outcome::success(items::mark_feed_read(store(), feed_id)); });
}

Outcome ItemCommands::keep_stored_feeds(const std::vector<std::string>& feed_ids) {
  return guarded([&] {
    // Deletes the items and refresh state of feeds not listed, so an empty list clears the store.
    keep_only_feeds(store(), feed_ids);
    return Outcome::success();
  });
}

Outcome ItemCommands::item_store_notice() {
  const std::string& notice = opened_.get()->notice;
  return Outcome::success(notice.empty() ? Json(nullptr) : Json(notice));
}

}  // namespace quorvel::items
