#pragma once
// What a feed says about itself, without its items: its title and the
// address of its web site, from an RSS channel, an Atom feed or a JSON Feed.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::feeds {

struct FeedHead {
  std::string title;      // trimmed; empty when the feed has none
  std::string home_page;  // empty when the feed names none
};

// Nothing when the body is not a feed that read_feed would read.
std::optional<FeedHead> read_feed_head(std::string body, std::string_view content_type);

}  // namespace quorvel::feeds
