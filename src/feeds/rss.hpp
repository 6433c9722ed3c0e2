#pragma once
// RSS documents (0.9x, 1.0 and 2.0): the items of the channel and
// map_rss_item, which turns one into a FeedItem.

#include <optional>
#include <string_view>
#include <vector>

#include "feeds/feed_item.hpp"
#include "feeds/feed_xml.hpp"

namespace quorvel::feeds {

// An item as read from the document. Values are trimmed; an element whose
// value is then empty counts as absent, and of repeated elements the last
// one counts. Text inside child elements counts: description and content
// keep such elements as markup, the other fields take their text.
struct RssItem {
  std::optional<std::string_view> title;
  std::optional<std::string_view> link;
  std::optional<std::string_view> description;
  std::optional<std::string_view> author;
  std::optional<std::string_view> pub_date;
  // Dublin Core dates, read when pubDate gives none: dc:date (the date of
  // RSS 1.0), dcterms:modified, dcterms:created.
  std::optional<std::string_view> dc_date;
  std::optional<std::string_view> dcterms_modified;
  std::optional<std::string_view> dcterms_created;
  std::optional<std::string_view> content;        // content:encoded
  std::optional<std::string_view> enclosure_url;  // empty when the enclosure has no url
  std::optional<std::string_view> guid;
};

// The first `max_count` item elements of an RSS document (root `rss`, or
// `rdf:RDF` where the items stand beside the channel), in document order;
// nothing when the document is not RSS.
std::optional<std::vector<pugi::xml_node>> rss_item_elements(const pugi::xml_document& document,
                                                             std::size_t max_count);

RssItem read_rss_item(pugi::xml_node element, TextStore& store);

FeedItem map_rss_item(const RssItem& item, std::string_view feed_id, ItemIds& ids);

}  // namespace quorvel::feeds
