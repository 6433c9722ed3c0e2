#pragma once
// FeedItem: one entry of a feed as fetch_rss_feed answers it, its random id,
// and its JSON form.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feeds/dates.hpp"

namespace quorvel::feeds {

// The 36 characters of a version 4 UUID.
using ItemId = std::array<char, 36>;

// Ids for the items of one call, from the operating system's random source;
// reads the bytes of many ids at once so a long feed costs few system calls.
class ItemIds {
 public:
  ItemId next();

 private:
  std::array<unsigned char, 16 * 64> pool_{};
  std::size_t used_ = pool_.size();
};

// One fresh id, as text ("0f8fad5b-d9cb-469f-a165-70867728950e").
std::string new_item_id();

// The texts are views into the parsed document (or texts made while
// reading it), which must outlive the item.
struct FeedItem {
  ItemId id{};
  std::string_view feed_id;
  std::string_view title;
  std::string_view link;
  std::optional<std::string_view> description;
  std::optional<std::string_view> content;
  std::optional<std::string_view> author;
  DateTime pub_date;  // written in UTC
  // Absent, a text of the document (RSS), or a date written in its own
  // offset (Atom).
  std::variant<std::monostate, std::string_view, DateTime> pub_date_raw;
  std::optional<std::string_view> thumbnail;
  bool read = false;
  // False when the entry gives no readable date: `pub_date` is then the time
  // it was read, which the item store replaces by the time it first saw it.
  bool dated = true;
  // The entry's own identifier (RSS guid, Atom id); not part of the JSON,
  // it tells the item store which stored item this is.
  std::optional<std::string_view> source_id;
};

// The most one item's texts may hold, in bytes, so that no single entry of a
// feed within the body limit costs the answer, the store or the page more
// than a small part of their bounds. Longer texts are cut at a character
// boundary and end with kCutMark, within the bound.
inline constexpr std::size_t kMaxItemBodyBytes = 1024 * 1024;  // description, content
inline constexpr std::size_t kMaxItemLineBytes = 64 * 1024;    // title, author, date text
// An address cannot be cut and still lead where it led: a longer one is left out.
inline constexpr std::size_t kMaxItemAddressBytes = 64 * 1024;  // link, thumbnail
// The entry's own identifier is kept whole up to this; a longer one becomes
// its beginning and a hash of the whole, still one per entry.
inline constexpr std::size_t kMaxItemSourceIdBytes = 2048;
inline constexpr std::string_view kCutMark = "\u2026";  // "…"

// Holds an item's texts to their bounds. The texts it cuts live in the
// object until its next bound() or its end.
class ItemTextBounds {
 public:
  void bound(FeedItem& item);

 private:
  std::array<std::string, 6> cut_;
};

// Bounds on one answer, so that no feed within the size limit of a body can
// make its list cost more than a small multiple of that size, here or in the
// page: the list holds the first items in document order that fit.
inline constexpr std::size_t kMostItemsPerAnswer = 500;
inline constexpr std::size_t kMostAnswerBytes = 16 * 1024 * 1024;  // of the JSON text
struct AnswerLimits {
  std::size_t max_items = kMostItemsPerAnswer;
  std::size_t max_bytes = kMostAnswerBytes;
};

// The JSON array of FeedItem records, written one item at a time: objects
// with the keys id, feedId, title, link, description, content, author,
// pubDate, pubDateRaw, thumbnail, read, in that order, null for absent
// values. Texts go out as they are; only bytes that are not UTF-8 become
// U+FFFD.
class FeedItemsJson {
 public:
  // `expected_size`: about how long the text will be, to allocate once.
  explicit FeedItemsJson(std::size_t expected_size = 0, AnswerLimits limits = {});
  // Adds the item when it fits within the limits; otherwise adds nothing and
  // answers false, and the list is complete.
  bool add(const FeedItem& item);
  std::string finish() &&;

 private:
  bool write(const FeedItem& item, std::size_t limit);

  std::string out_;
  AnswerLimits limits_;
  std::size_t count_ = 0;
};

std::string feed_items_json(const std::vector<FeedItem>& items);

// One item's JSON object, as FeedItemsJson writes it, appended to `out`.
// Bytes that are not UTF-8 are left for the caller to repair.
void append_feed_item_json(std::string& out, const FeedItem& item);

}  // namespace quorvel::feeds
