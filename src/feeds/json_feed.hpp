#pragma once
// JSON Feed 1.0 and 1.1 documents: recognising one, its title and home page,
// and map_json_feed_items, which turns its items into FeedItem records.

#include <functional>
#include <optional>
#include <string_view>

#include "common/expected.hpp"
#include "common/outcome.hpp"
#include "feeds/feed_item.hpp"

namespace quorvel::feeds {

// True when the body should be read as JSON: a JSON media type
// (application/feed+json, application/json) or, whatever the header says, a
// text whose first character after white space is `{`.
bool is_json_body(std::string_view text, std::string_view content_type);

// A parsed JSON Feed; the texts of its items are views into `document`.
struct JsonFeed {
  Json document;

  std::string_view title() const;      // empty when missing
  std::string_view home_page() const;  // home_page_url, empty when missing
};

// How every failure to read a JSON body as a JSON Feed begins.
inline constexpr std::string_view kUnparsableJsonFeed = "Unable to parse feed as JSON Feed: ";

// The feed, or the failure text (kUnparsableJsonFeed and why) when the text
// is not JSON or its `version` names no JSON Feed version
// (https://jsonfeed.org/version/..., http:// accepted too). One bad value
// does not refuse the whole feed: the text is read as repaired_json_text
// leaves it. Only what the reader uses is kept: of the items, the first
// `max_items` that have an id.
Expected<JsonFeed, std::string> read_json_feed(std::string_view text,
                                               std::size_t max_items = kMostItemsPerAnswer);

// The same without the reason.
std::optional<JsonFeed> parse_json_feed(std::string_view text,
                                        std::size_t max_items = kMostItemsPerAnswer);

// `text` with the values that make a JSON parser refuse a whole document
// mended: a lone surrogate escape (\ud800 without its pair) becomes
// \ufffd, a control character left raw in a string is escaped, and a number
// too large for a double (1e400) becomes null. Nothing when there is nothing
// to mend. Other faults are left for the parser to report.
std::optional<std::string> repaired_json_text(std::string_view text);

// Maps every item that has an `id` (a string, or a number taken as its
// text) in document order; other items are skipped. The item's views live
// as long as `feed`.
void map_json_feed_items(const JsonFeed& feed, std::string_view feed_id, ItemIds& ids,
                         const std::function<void(FeedItem&)>& take);

}  // namespace quorvel::feeds
