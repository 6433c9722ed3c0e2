#pragma once
// A response body to the answer of fetch_rss_feed, with no network: decode
// the text, parse it as RSS or else Atom, map every item or entry, write the
// JSON list.

#include <string>
#include <string_view>

#include "common/outcome.hpp"
#include "feeds/feed_item.hpp"

namespace quorvel::feeds {

inline constexpr std::string_view kUnparsableFeed = "Unable to parse feed as RSS or Atom";

// `content_type` is the response's Content-Type header (empty when there is
// none); it names the charset. The list holds the first items that fit in
// `limits`.
Outcome read_feed(std::string body, std::string_view content_type, std::string_view feed_id,
                  const AnswerLimits& limits = {});

}  // namespace quorvel::feeds
