#include "items/feed_refresh.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

#include "feeds/dates.hpp"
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

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<std::int64_t> leading_number(std::string_view text) {
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && digits < 12 && text[digits] >= '0' && text[digits] <= '9';
       ++digits) {
    value = value * 10 + (text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// The longest a server can make us wait: a week.
constexpr Millis kLongestWait = 7LL * 24 * 60 * 60 * 1000;

// The host part of an address ("example.com:8080"), the unit a server's
// request to wait applies to.
std::string host_of(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  std::string host(rest);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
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

// After a good answer, the next background refresh waits as long as the
// feed's <ttl> or the answer's Cache-Control max-age asks.
void succeeded(FeedState& state, Millis now, std::optional<std::int64_t> max_age_seconds) {
  state.last_success = now;
  state.not_before.reset();
  Millis wait = 0;
  if (state.ttl_minutes) wait = *state.ttl_minutes * 60 * 1000;
  if (max_age_seconds) wait = std::max(wait, *max_age_seconds * 1000);
  if (wait > 0) state.not_before = now + std::min(wait, kLongestWait);
}

// A good refresh's answer once the store holds it: the whole list, or with a
// limit the newest items and the feed's figures.
Outcome stored_answer(ItemStore& store, const std::string& feed_id, std::optional<int> limit) {
  if (limit)
    return Outcome::success_json_text(stored_feed_json(stored_feed(store, feed_id, *limit)));
  return Outcome::success_json_text(latest_items_json(store, feed_id));
}

}  // namespace

std::optional<Millis> retry_after(std::string_view value, Millis now) {
  if (value.empty()) return std::nullopt;
  Millis until;
  if (const auto seconds = leading_number(value);
      seconds && value.find_first_not_of("0123456789") == std::string_view::npos) {
    until = now + *seconds * 1000;
  } else if (const auto date = feeds::parse_rfc2822(value)) {
    until = date->unix_seconds * 1000;
  } else {
    return std::nullopt;
  }
  return std::clamp(until, now, now + kLongestWait);
}

std::optional<std::int64_t> max_age(std::string_view cache_control) {
  for (std::size_t at = 0; at < cache_control.size();) {
    std::size_t end = cache_control.find(',', at);
    if (end == std::string_view::npos) end = cache_control.size();
    std::string_view directive = cache_control.substr(at, end - at);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    if (starts_with_ignoring_case(directive, "max-age="))
      return leading_number(directive.substr(8));
    at = end + 1;
  }
  return std::nullopt;
}

Outcome refresh_feed(ItemStore& store, const std::string& url, const std::string& feed_id,
                     RefreshKind kind, const feeds::FetchLimits& limits, Millis now,
                     std::optional<int> limit) {
  try {
    FeedState state = feed_state(store, feed_id);
    if (kind == RefreshKind::background && state.not_before && now < *state.not_before) {
      return Outcome::success(nullptr);
    }
    // Validators and hash belong to one address; another address starts over.
    if (state.url != url) {
      state = FeedState{url, {}, {}, {}, state.last_success, state.last_failure, {}, {}, {}};
    }
    const std::string host = host_of(url);
    if (const auto wait = host_waits().until(host, now)) {
      if (kind == RefreshKind::background) return Outcome::success(nullptr);
      return Outcome::failure("Failed to fetch feed: the server asked readers to wait until " +
                              utc_text(*wait) + " for url (" + url + ")");
    }

    // The validators go only with items to fall back on.
    const bool stored = !state.body_hash.empty();
    auto fetched = feeds::http_get(
        {url, kind == RefreshKind::background ? feeds::background_limits(limits) : limits,
         stored ? state.etag : "", stored ? state.last_modified : ""});
    if (!fetched) {
      const feeds::HttpFailure& failure = fetched.error();
      return record_failure(
          store, feed_id, state, now,
          (failure.kind == feeds::HttpFailure::Kind::body ? "Failed to read feed content: "
                                                          : "Failed to fetch feed: ") +
              failure.description);
    }
    feeds::HttpResponse& response = *fetched;
    if (!response.moved_permanently_to.empty() && response.status >= 200 && response.status < 400) {
      // The feed lives elsewhere now; the page moves the subscription.
      state.moved_to = response.moved_permanently_to;
      state.url = response.moved_permanently_to;
    }
    const std::optional<std::int64_t> fresh_for =
        max_age(response.header("cache-control").value_or(""));
    if (response.status == 304 && stored) {
      // Unchanged: the stored answer is the answer, without reading anything.
      succeeded(state, now, fresh_for);
      save_feed_state(store, feed_id, state);
      return stored_answer(store, feed_id, limit);
    }
    if (response.status == 429 || response.status == 503) {
      if (const auto until = retry_after(response.header("retry-after").value_or(""), now)) {
        host_waits().wait(host, *until);
        state.not_before = *until;
      }
    }
    if (response.status < 200 || response.status > 299) {
      return record_failure(store, feed_id, state, now,
                            "Failed to fetch feed: " + status_failure(response));
    }
    state.etag = feeds::usable_validator(response.header("etag").value_or(""));
    state.last_modified = feeds::usable_validator(response.header("last-modified").value_or(""));

    const std::string hash = body_hash(response.body);
    if (!state.body_hash.empty() && hash == state.body_hash) {
      // The same bytes as last time: the stored answer is the answer.
      succeeded(state, now, fresh_for);
      save_feed_state(store, feed_id, state);
      return stored_answer(store, feed_id, limit);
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
    succeeded(state, now, fresh_for);
    save_feed_state(store, feed_id, state);
    if (limit) return stored_answer(store, feed_id, limit);
    return Outcome::success_json_text(std::move(json));
  } catch (const std::exception& error) {
    return Outcome::failure(std::string("Failed to store feed items: ") + error.what());
  }
}

}  // namespace quorvel::items
