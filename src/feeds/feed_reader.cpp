#include "feeds/feed_reader.hpp"

#include "feeds/atom.hpp"
#include "feeds/charset.hpp"
#include "feeds/rss.hpp"

namespace quorvel::feeds {

Outcome read_feed(std::string body, std::string_view content_type, std::string_view feed_id) {
  // Malformed UTF-8 is replaced by feed_items_json, in the texts it writes.
  std::string text = decode_body(std::move(body), content_type, Utf8Repair::defer);
  pugi::xml_document document;
  if (!parse_xml_in_place(document, text)) return Outcome::failure(std::string(kUnparsableFeed));
  TextStore store;
  ItemIds ids;
  std::vector<FeedItem> items;
  if (const auto rss = read_rss_items(document, store)) {
    items.reserve(rss->size());
    for (const RssItem& item : *rss) items.push_back(map_rss_item(item, feed_id, ids));
  } else if (const auto atom = read_atom_entries(document, store)) {
    items.reserve(atom->size());
    for (const AtomEntry& entry : *atom)
      items.push_back(map_atom_entry(entry, feed_id, ids, store));
  } else {
    return Outcome::failure(std::string(kUnparsableFeed));
  }
  return Outcome::success_json_text(feed_items_json(items));
}

}  // namespace quorvel::feeds
