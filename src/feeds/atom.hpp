#pragma once
// Atom documents: the entries of the feed and map_atom_entry, which turns
// one into a FeedItem.

#include <optional>
#include <string_view>
#include <vector>

#include "feeds/feed_item.hpp"
#include "feeds/feed_xml.hpp"

namespace quorvel::feeds {

struct AtomLink {
  std::string_view href;  // empty when the link has none
  std::optional<std::string_view> type;
};

// An entry as read from the document. Text values are as the element's
// type gives them: the text for "text" and "html", the markup inside the
// div for "xhtml".
struct AtomEntry {
  std::string_view title;  // empty when the entry has none
  std::vector<AtomLink> links;
  std::vector<std::string_view> author_names;
  std::optional<std::string_view> summary;
  bool has_content = false;
  std::optional<std::string_view> content;  // none when the content has a src
  DateTime updated;                         // 1970-01-01T00:00:00Z when missing or unreadable
  std::optional<std::string_view> id;       // trimmed; none when missing or empty
};

// The first `max_count` entry elements of an Atom document (root `feed`), in
// document order; nothing when the document is not Atom.
std::optional<std::vector<pugi::xml_node>> atom_entry_elements(const pugi::xml_document& document,
                                                               std::size_t max_count);

// Reads into `entry`, whose lists keep their room from one entry to the next.
void read_atom_entry(pugi::xml_node element, TextStore& store, AtomEntry& entry);

FeedItem map_atom_entry(const AtomEntry& entry, std::string_view feed_id, ItemIds& ids);

}  // namespace quorvel::feeds
