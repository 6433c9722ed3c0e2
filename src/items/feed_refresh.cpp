#include "items/feed_refresh.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

#include "feeds/dates.hpp"
#include "feeds/feed_reader.hpp"
#include "feeds/fetch_rss_feed.hpp"
#include "feeds/http_meaning.hpp"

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

// Hosts that answered 429 or 503 with Retry-After, and until when; for the
// life of the process.
class HostWaits {
 public:
  std::optional<Millis> until(const std::string& host, Millis now) {
    std::lock_guard lock(mutex_);
    const auto found = waits_.find(host);
    if (found == waits_.end() || found->second <= now) return std::nullopt;
    return found->second;
  }
  void wait(const std::string& host, Millis until) {
    std::lock_guard lock(mutex_);
    waits_[host] = until;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Millis> waits_;
};

HostWaits& host_waits() {
  static HostWaits waits;
  return waits;
}

std::string utc_text(Millis millis) {
  return feeds::format_utc(feeds::DateTime{millis / 1000, 0, 0});
}

// One refresh of one feed: where its answer goes and what it answers.
struct Refresh {
  ItemStore& store;
  const std::string& url;
  const std::string& feed_id;
  RefreshKind kind;
  Millis now;
  std::optional<int> limit;
};

// A background refresh before the time the feed or its server asked for
// does nothing; the refresh button always asks.
bool skips(const Refresh& refresh, const FeedState& state) {
  return refresh.kind == RefreshKind::background && state.not_before &&
         refresh.now < *state.not_before;
}

// Validators, hash, waits and moves belong to one address: another address
// starts over, keeping only when the feed last succeeded and failed.
FeedState started_over(const FeedState& state, const std::string& url) {
  FeedState fresh;
  fresh.url = url;
  fresh.last_success = state.last_success;
  fresh.last_failure = state.last_failure;
  return fresh;
}

// The host still asks readers to wait: a background refresh does nothing,
// the refresh button says until when.
Outcome waiting_for_host(const Refresh& refresh, Millis until) {
  if (refresh.kind == RefreshKind::background) return Outcome::success(nullptr);
  return Outcome::failure("Failed to fetch feed: the server asked readers to wait until " +
                          utc_text(until) + " for url (" + refresh.url + ")");
}

// The validators go only with items to fall back on, since a 304 answers
// with nothing else.
feeds::HttpRequest conditional_request(const Refresh& refresh, const FeedState& state,
                                       const feeds::FetchLimits& limits, bool stored) {
  return {refresh.url,
          refresh.kind == RefreshKind::background ? feeds::background_limits(limits) : limits,
          stored ? state.etag : "", stored ? state.last_modified : ""};
}

std::string fetch_failure_text(const feeds::HttpFailure& failure) {
  return (failure.kind == feeds::HttpFailure::Kind::body ? "Failed to read feed content: "
                                                         : "Failed to fetch feed: ") +
         failure.description;
}

Outcome failed(const Refresh& refresh, FeedState state, std::string error) {
  state.last_failure = refresh.now;
  save_feed_state(refresh.store, refresh.feed_id, state);
  return Outcome::failure(std::move(error));
}

// The feed lives elsewhere now; the page moves the subscription.
void follow_permanent_move(FeedState& state, const feeds::HttpResponse& response) {
  if (!response.moved_permanently_to.empty() && response.status >= 200 && response.status < 400) {
    state.moved_to = response.moved_permanently_to;
    state.url = response.moved_permanently_to;
  }
}

// A busy server's Retry-After holds for every feed on its host and for this
// feed's background refreshes.
void note_requested_wait(const Refresh& refresh, FeedState& state,
                         const feeds::HttpResponse& response) {
  const auto until = feeds::retry_after(response.header("retry-after").value_or(""), refresh.now);
  if (!until) return;
  host_waits().wait(feeds::host_of(refresh.url), *until);
  state.not_before = *until;
}

// After a good answer, the next background refresh waits as long as the
// feed's <ttl> or the answer's Cache-Control max-age asks.
void succeeded(FeedState& state, Millis now, std::optional<std::int64_t> max_age_seconds) {
  state.last_success = now;
  state.not_before.reset();
  Millis wait = 0;
  if (state.ttl_minutes) wait = *state.ttl_minutes * 60 * 1000;
  if (max_age_seconds) wait = std::max(wait, *max_age_seconds * 1000);
  if (wait > 0) state.not_before = now + std::min(wait, feeds::kLongestWaitMillis);
}

// A good refresh's answer once the store holds it: the whole list, or with a
// limit the newest items and the feed's figures.
Outcome stored_answer(const Refresh& refresh) {
  if (refresh.limit) {
    return Outcome::success_json_text(
        stored_feed_json(stored_feed(refresh.store, refresh.feed_id, *refresh.limit)));
  }
  return Outcome::success_json_text(latest_items_json(refresh.store, refresh.feed_id));
}

// Nothing new (a 304, or the same bytes as last time): the stored answer is
// the answer, without reading anything.
Outcome unchanged(const Refresh& refresh, FeedState& state, std::optional<std::int64_t> fresh_for) {
  succeeded(state, refresh.now, fresh_for);
  save_feed_state(refresh.store, refresh.feed_id, state);
  return stored_answer(refresh);
}

// Reads the body into the store, item by item; an unreadable feed changes
// no stored item.
Outcome merge(const Refresh& refresh, FeedState& state, feeds::HttpResponse& response,
              std::string hash, std::optional<std::int64_t> fresh_for) {
  std::string json;
  std::optional<std::string> unreadable;
  {
    // The merge holds the store until it is done; nothing else may use
    // the store inside this block.
    FeedMerge merge(refresh.store, refresh.feed_id, refresh.now);
    feeds::FeedReading reading =
        feeds::for_each_feed_item(std::move(response.body), response.content_type, refresh.feed_id,
                                  [&merge](feeds::FeedItem& item) { merge.add(item); });
    if (reading.error) {
      unreadable = std::move(reading.error);
    } else {
      json = merge.finish();
      state.ttl_minutes = reading.ttl_minutes;
    }
  }
  if (unreadable) return failed(refresh, state, std::move(*unreadable));
  state.body_hash = std::move(hash);
  succeeded(state, refresh.now, fresh_for);
  save_feed_state(refresh.store, refresh.feed_id, state);
  if (refresh.limit) return stored_answer(refresh);
  return Outcome::success_json_text(std::move(json));
}

}  // namespace

Outcome refresh_feed(ItemStore& store, const std::string& url, const std::string& feed_id,
                     RefreshKind kind, const feeds::FetchLimits& limits, Millis now,
                     std::optional<int> limit) {
  const Refresh refresh{store, url, feed_id, kind, now, limit};
  try {
    FeedState state = feed_state(store, feed_id);
    if (skips(refresh, state)) return Outcome::success(nullptr);
    if (state.url != url) state = started_over(state, url);
    if (const auto wait = host_waits().until(feeds::host_of(url), now)) {
      return waiting_for_host(refresh, *wait);
    }

    const bool stored = !state.body_hash.empty();
    auto fetched = feeds::http_get(conditional_request(refresh, state, limits, stored));
    if (!fetched) return failed(refresh, state, fetch_failure_text(fetched.error()));
    feeds::HttpResponse& response = *fetched;
    follow_permanent_move(state, response);
    const std::optional<std::int64_t> fresh_for =
        feeds::max_age(response.header("cache-control").value_or(""));
    if (response.status == 304 && stored) return unchanged(refresh, state, fresh_for);
    if (feeds::asks_readers_to_wait(response.status)) note_requested_wait(refresh, state, response);
    if (!feeds::is_success(response.status)) {
      return failed(refresh, state, "Failed to fetch feed: " + status_failure(response));
    }
    state.etag = feeds::usable_validator(response.header("etag").value_or(""));
    state.last_modified = feeds::usable_validator(response.header("last-modified").value_or(""));

    std::string hash = body_hash(response.body);
    if (stored && hash == state.body_hash) return unchanged(refresh, state, fresh_for);
    return merge(refresh, state, response, std::move(hash), fresh_for);
  } catch (const std::exception& error) {
    return Outcome::failure(std::string("Failed to store feed items: ") + error.what());
  }
}

}  // namespace quorvel::items
