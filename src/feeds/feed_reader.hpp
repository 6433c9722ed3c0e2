#pragma once
// A response body to the answer of fetch_rss_feed, with no network: decode
// the text, parse it as JSON Feed (a JSON body), RSS or else Atom, map every
// item or entry, write the JSON list.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/outcome.hpp"
#include "feeds/feed_item.hpp"

namespace quorvel::feeds {

inline constexpr std::string_view kUnparsableFeed = "Unable to parse feed as RSS or Atom";
// A document whose markup alone would take more memory than a feed may.
inline constexpr std::string_view kFeedTooComplex =
    "Unable to parse feed: its markup would take more memory than the limit (6 times its size, "
    "at most 96 MB)";

// `content_type` is the response's Content-Type header (empty when there is
// none); it names the charset. The list holds the first items that fit in
// `limits`.
Outcome read_feed(std::string body, std::string_view content_type, std::string_view feed_id,
                  const AnswerLimits& limits = {});

struct FeedReading {
  std::optional<std::string> error;  // the error text when the body is no feed
  // How long the publisher asks readers to wait between fetches (RSS <ttl>).
  std::optional<std::int64_t> ttl_minutes;
};

// The same reading, handing each mapped item to `take` in document order
// instead of writing the JSON; the item's texts live only during the call.
FeedReading for_each_feed_item(std::string body, std::string_view content_type,
                               std::string_view feed_id,
                               const std::function<void(FeedItem&)>& take);

}  // namespace quorvel::feeds
