#include "feeds/feed_reader.hpp"

#include "feeds/atom.hpp"
#include "feeds/charset.hpp"
#include "feeds/rss.hpp"

namespace quorvel::feeds {

Outcome read_feed(std::string body, std::string_view content_type, std::string_view feed_id,
                  const AnswerLimits& limits) {
  // Malformed UTF-8 is replaced by FeedItemsJson, in the texts it writes.
  std::string text = decode_body(std::move(body), content_type, Utf8Repair::defer);
  pugi::xml_document document;
  if (!parse_xml_in_place(document, text)) return Outcome::failure(std::string(kUnparsableFeed));
  TextStore store;
  ItemIds ids;
  // Each item goes into the JSON as soon as it is mapped: no list of items
  // is held. The JSON takes about as much room as the document, up to the
  // answer's limits.
  const std::size_t expected_size = text.size() + text.size() / 8;
  if (const auto items = rss_item_elements(document, limits.max_items)) {
    FeedItemsJson json(expected_size, limits);
    for (pugi::xml_node element : *items) {
      if (!json.add(map_rss_item(read_rss_item(element, store), feed_id, ids))) break;
    }
    return Outcome::success_json_text(std::move(json).finish());
  }
  if (const auto entries = atom_entry_elements(document, limits.max_items)) {
    FeedItemsJson json(expected_size, limits);
    AtomEntry entry;
    for (pugi::xml_node element : *entries) {
      read_atom_entry(element, store, entry);
      if (!json.add(map_atom_entry(entry, feed_id, ids))) break;
    }
    return Outcome::success_json_text(std::move(json).finish());
  }
  return Outcome::failure(std::string(kUnparsableFeed));
}

}  // namespace quorvel::feeds
