#include "items/feed_refresh.hpp"

#include <cstdio>
#include <exception>

#include "feeds/feed_reader.hpp"
#include "feeds/fetch_rss_feed.hpp"

namespace quorvel::items {

namespace {

// FNV-1a, 64 bits: enough to tell an unchanged body from a changed one.
std::string body_hash(std::string_view body) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Outcome record_failure(ItemStore& store, const std::string& feed_id, FeedState state, Millis now,
                       std::string error) {
  state.last_failure = now;
  save_feed_state(store, feed_id, state);
  return Outcome::failure(std::move(error));
}

// After a good answer, the next background refresh waits as long as the
// feed's <ttl> asks.
void succeeded(FeedState& state, Millis now) {
  state.last_success = now;
  state.not_before.reset();
  if (state.ttl_minutes) state.not_before = now + *state.ttl_minutes * 60 * 1000;
}

}  // namespace

Outcome refresh_feed(ItemStore& store, const std::string& url, const std::string& feed_id,
                     RefreshKind kind, const feeds::FetchLimits& limits, Millis now) {
  try {
    FeedState state = feed_state(store, feed_id);
    if (kind == RefreshKind::background && state.not_before && now < *state.not_before) {
      return Outcome::success(nullptr);
    }
    // Validators and hash belong to one address; another address starts over.
    if (state.url != url) {
      state = FeedState{url, {}, {}, {}, state.last_success, state.last_failure, {}, {}, {}};
    }

    feeds::HttpResponse response = feeds::http_get({url, limits});
    switch (response.failure) {
      case feeds::HttpResponse::Failure::request:
        return record_failure(store, feed_id, state, now,
                              "Failed to fetch feed: " + response.description);
      case feeds::HttpResponse::Failure::body:
        return record_failure(store, feed_id, state, now,
                              "Failed to read feed content: " + response.description);
      case feeds::HttpResponse::Failure::none:
        break;
    }
    if (response.status < 200 || response.status > 299) {
      return record_failure(store, feed_id, state, now,
                            "Failed to fetch feed: " + status_failure(response));
    }

    const std::string hash = body_hash(response.body);
    if (!state.body_hash.empty() && hash == state.body_hash) {
      // The same bytes as last time: the stored answer is the answer.
      succeeded(state, now);
      save_feed_state(store, feed_id, state);
      return Outcome::success_json_text(latest_items_json(store, feed_id));
    }

    std::string json;
    std::optional<std::string> unreadable;
    {
      // The merge holds the store until it is done; nothing else may use
      // the store inside this block.
      FeedMerge merge(store, feed_id, now);
      feeds::FeedReading reading =
          feeds::for_each_feed_item(std::move(response.body), response.content_type, feed_id,
                                    [&merge](feeds::FeedItem& item) { merge.add(item); });
      if (reading.error) {
        unreadable = std::move(reading.error);
      } else {
        json = merge.finish();
        state.ttl_minutes = reading.ttl_minutes;
      }
    }
    if (unreadable) return record_failure(store, feed_id, state, now, std::move(*unreadable));
    state.body_hash = hash;
    succeeded(state, now);
    save_feed_state(store, feed_id, state);
    return Outcome::success_json_text(std::move(json));
  } catch (const std::exception& error) {
    return Outcome::failure(std::string("Failed to store feed items: ") + error.what());
  }
}

}  // namespace quorvel::items
