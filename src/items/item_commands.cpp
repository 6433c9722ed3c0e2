#include "items/item_commands.hpp"

#include <cstdio>
#include <exception>

#include "feeds/dates.hpp"

namespace quorvel::items {

namespace {

Json date_or_null(const std::optional<Millis>& millis) {
  if (!millis) return nullptr;
  const feeds::DateTime date{*millis / 1000, static_cast<std::uint32_t>(*millis % 1000) * 1'000'000,
                             0};
  return feeds::format_utc(date);
}

Json status_json(const FeedState& state, int unread) {
  return Json{{"unreadCount", unread},
              {"lastSuccess", date_or_null(state.last_success)},
              {"lastFailure", date_or_null(state.last_failure)},
              {"movedTo", state.moved_to.empty() ? Json(nullptr) : Json(state.moved_to)}};
}

Json status_of(ItemStore& store, const std::string& feed_id) {
  return status_json(feed_state(store, feed_id), unread_count(store, feed_id));
}

// {"items":[...], then the status members.
std::string stored_items_json(const std::string& items, const Json& status) {
  return R"({"items":)" + items + "," + status.dump().substr(1);
}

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

ItemCommands::ItemCommands(std::optional<std::filesystem::path> dir, feeds::FetchLimits limits)
    : limits_(limits) {
  opened_ = std::async(std::launch::async, [dir = std::move(dir)] {
              auto opened = std::make_shared<OpenedStore>(
                  open_item_store(dir ? *dir / kItemStoreFileName : ":memory:"));
              if (!dir)
                opened->notice =
                    "No app data directory: stored items and read marks are kept only until the "
                    "program ends.";
              if (!opened->notice.empty()) std::fprintf(stderr, "%s\n", opened->notice.c_str());
              return opened;
            }).share();
}

ItemStore& ItemCommands::store() { return *opened_.get()->store; }

Outcome ItemCommands::fetch_rss_feed(const std::string& url, const std::string& feed_id) {
  return refresh_feed_impl(url, feed_id, RefreshKind::on_demand);
}

Outcome ItemCommands::refresh_feed(const std::string& url, const std::string& feed_id) {
  return refresh_feed_impl(url, feed_id, RefreshKind::background);
}

Outcome ItemCommands::refresh_feed_impl(const std::string& url, const std::string& feed_id,
                                        RefreshKind kind) {
  return items::refresh_feed(store(), url, feed_id, kind, limits_);
}

Outcome ItemCommands::load_stored_items(const std::string& feed_id, int limit) {
  return guarded([&] {
    const std::string items = newest_items_json(store(), feed_id, limit);
    return Outcome::success_json_text(stored_items_json(items, status_of(store(), feed_id)));
  });
}

Outcome ItemCommands::load_stored_feeds(const std::optional<std::vector<std::string>>& feed_ids,
                                        int limit) {
  return guarded([&] {
    std::string json = "{";
    for (const StoredFeed& feed : stored_feeds(store(), feed_ids, limit)) {
      if (json.size() > 1) json += ',';
      json += Json(feed.feed_id).dump();
      json += ':';
      json += stored_items_json(feed.items_json, status_json(feed.state, feed.unread_count));
    }
    return Outcome::success_json_text(json + "}");
  });
}

Outcome ItemCommands::feed_status(const std::string& feed_id) {
  return guarded([&] { return Outcome::success(status_of(store(), feed_id)); });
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
    keep_only_feeds(store(), feed_ids);
    return Outcome::success();
  });
}

Outcome ItemCommands::item_store_notice() {
  const std::string& notice = opened_.get()->notice;
  return Outcome::success(notice.empty() ? Json(nullptr) : Json(notice));
}

}  // namespace quorvel::items
