#include "feeds/feed_reader.hpp"

#include "feeds/atom.hpp"
#include "feeds/charset.hpp"
#include "feeds/json_feed.hpp"
#include "feeds/rss.hpp"

namespace quorvel::feeds {

namespace {

// The channel's <ttl>, a whole number of minutes; nothing when absent or
// not a plain number.
std::optional<std::int64_t> rss_ttl_minutes(const pugi::xml_document& document) {
  const pugi::xml_node ttl = document.document_element().child("channel").child("ttl");
  const std::string_view text = trim_white_space(ttl.text().get());
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t minutes = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    minutes = minutes * 10 + (c - '0');
  }
  return minutes;
}

std::optional<std::string_view> parse_failure(FeedParse parse) {
  switch (parse) {
    case FeedParse::ok:
      return std::nullopt;
    case FeedParse::malformed:
      return kUnparsableFeed;
    case FeedParse::too_large:
      return kFeedTooComplex;
  }
  return kUnparsableFeed;
}

Outcome read_json_body(std::string body, std::string_view content_type, std::string_view feed_id,
                       const AnswerLimits& limits) {
  // The JSON parser accepts only well-formed UTF-8.
  const std::string text = decode_body(std::move(body), content_type, Utf8Repair::now);
  const Expected<JsonFeed, std::string> feed = read_json_feed(text);
  if (!feed) return Outcome::failure(feed.error());
  FeedItemsJson json(text.size() + text.size() / 8, limits);
  ItemIds ids;
  ItemTextBounds bounds;
  map_json_feed_items(*feed, feed_id, ids, [&](FeedItem& item) {
    bounds.bound(item);
    json.add(item);
  });
  return Outcome::success_json_text(std::move(json).finish());
}

}  // namespace

Outcome read_feed(std::string body, std::string_view content_type, std::string_view feed_id,
                  const AnswerLimits& limits) {
  if (is_json_body(body, content_type))
    return read_json_body(std::move(body), content_type, feed_id, limits);
  // Malformed UTF-8 is replaced by FeedItemsJson, in the texts it writes.
  std::string text = decode_body(std::move(body), content_type, Utf8Repair::defer);
  pugi::xml_document document;
  if (auto failure = parse_failure(parse_feed_in_place(document, text, limits.max_items)))
    return Outcome::failure(std::string(*failure));
  TextStore store;
  ItemIds ids;
  ItemTextBounds bounds;
  const auto bounded = [&bounds](FeedItem item) {
    bounds.bound(item);
    return item;
  };
  // Each item goes into the JSON as soon as it is mapped: no list of items
  // is held. The JSON takes about as much room as the document, up to the
  // answer's limits.
  const std::size_t expected_size = text.size() + text.size() / 8;
  if (const auto items = rss_item_elements(document, limits.max_items)) {
    FeedItemsJson json(expected_size, limits);
    for (pugi::xml_node element : *items) {
      if (!json.add(bounded(map_rss_item(read_rss_item(element, store), feed_id, ids)))) break;
    }
    return Outcome::success_json_text(std::move(json).finish());
  }
  if (const auto entries = atom_entry_elements(document, limits.max_items)) {
    FeedItemsJson json(expected_size, limits);
    AtomEntry entry;
    for (pugi::xml_node element : *entries) {
      read_atom_entry(element, store, entry);
      if (!json.add(bounded(map_atom_entry(entry, feed_id, ids)))) break;
    }
    return Outcome::success_json_text(std::move(json).finish());
  }
  return Outcome::failure(std::string(kUnparsableFeed));
}

FeedReading for_each_feed_item(std::string body, std::string_view content_type,
                               std::string_view feed_id,
                               const std::function<void(FeedItem&)>& take) {
  if (is_json_body(body, content_type)) {
    // The JSON parser accepts only well-formed UTF-8.
    const std::string json_text = decode_body(std::move(body), content_type, Utf8Repair::now);
    const Expected<JsonFeed, std::string> feed = read_json_feed(json_text);
    if (!feed) return {feed.error(), {}};
    ItemIds json_ids;
    ItemTextBounds json_bounds;
    map_json_feed_items(*feed, feed_id, json_ids, [&](FeedItem& item) {
      json_bounds.bound(item);
      take(item);
    });
    return {};
  }
  std::string text = decode_body(std::move(body), content_type, Utf8Repair::defer);
  // The same bound on the count as an answer's: a million items must not
  // reach the caller one by one either.
  const std::size_t max_items = kMostItemsPerAnswer;
  pugi::xml_document document;
  if (auto failure = parse_failure(parse_feed_in_place(document, text, max_items)))
    return {std::string(*failure), {}};
  TextStore store;
  ItemIds ids;
  ItemTextBounds bounds;
  if (const auto items = rss_item_elements(document, max_items)) {
    for (pugi::xml_node element : *items) {
      FeedItem item = map_rss_item(read_rss_item(element, store), feed_id, ids);
      bounds.bound(item);
      take(item);
    }
    return {std::nullopt, rss_ttl_minutes(document)};
  }
  if (const auto entries = atom_entry_elements(document, max_items)) {
    AtomEntry entry;
    for (pugi::xml_node element : *entries) {
      read_atom_entry(element, store, entry);
      FeedItem item = map_atom_entry(entry, feed_id, ids);
      bounds.bound(item);
      take(item);
    }
    return {};
  }
  return {std::string(kUnparsableFeed), {}};
}

}  // namespace quorvel::feeds
