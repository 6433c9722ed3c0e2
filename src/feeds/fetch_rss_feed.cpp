#include "feeds/fetch_rss_feed.hpp"

namespace quorvel {

Outcome fetch_rss_feed(const std::string&, const std::string&) {
  return Outcome::failure("Failed to fetch feed: feed retrieval is not built yet");
}

}  // namespace quorvel
