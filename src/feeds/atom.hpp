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
  // The texts of `updated` and `published`, trimmed; none when missing.
  std::optional<std::string_view> updated;
  std::optional<std::string_view> published;
  std::optional<std::string_view> id;  // trimmed; none when missing or empty
};

// The first `max_count` entry elements of an Atom document (root `feed`), in
// document order; nothing when the document is not Atom.
std::optional<std::vector<pugi::xml_node>> atom_entry_elements(const pugi::xml_document& document,
                                                               std::size_t max_count);

// Reads into `entry`, whose lists keep their room from one entry to the next.
void read_atom_entry(pugi::xml_node element, TextStore& store, AtomEntry& entry);

// The entry is dated by `updated`, else by `published`; the raw date is the
// one used, written in its own offset. An entry where neither reads is
// undated and keeps the first of their texts as its raw date.
FeedItem map_atom_entry(const AtomEntry& entry, std::string_view feed_id, ItemIds& ids);

}  // namespace quorvel::feeds
