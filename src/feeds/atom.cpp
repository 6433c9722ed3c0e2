/*
 * Turns Atom entries into FeedItems in two stages. atom_entry_elements picks the entry nodes from
 * a feed, read_atom_entry gathers the texts of one node into an AtomEntry, and map_atom_entry
 * chooses among them by fixed fallbacks. The AtomEntry can be used again for the next node. It
 * holds views, some straight into the pugixml document, so the document must outlive it.
 */
#include "feeds/atom.hpp"

namespace quorvel::feeds {

namespace {

// The type test comes first, so text nodes, comments and the null node of an empty document are
// simply not Atom and callers need not check.
bool is_atom(pugi::xml_node element, std::string_view local) {
  return element.type() == pugi::node_element && is_element(element, local, kAtomNamespace);
}

// The value of a text construct: plain text and escaped markup are the
// element's text, inline XHTML is the markup inside its div.
std::string_view text_construct(pugi::xml_node element, TextStore& store) {
  const std::string_view type = attribute_value(element, "type");
  if (type != "xhtml") return element_text(element, store);
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // The div counts under any prefix or namespace, and the first one wins. Without one, the whole
    // inner markup is kept rather than dropped.
    if (child.type() == pugi::node_element && local_name_of(name_of(child)) == "div") {
      return store.keep(inner_markup(child));
    }
  }
  return store.keep(inner_markup(element));
}

// Content may also carry a document of another media type inline; XML
// types keep their markup.
std::string_view content_value(pugi::xml_node element, TextStore& store) {
  const std::string_view type = attribute_value(element, "type");
  // "application/xml" and "image/svg+xml" keep their markup here; "text/html" has a slash but
  // neither ending, so it is read as text below.
  if (type.find('/') != std::string_view::npos &&
      (type.ends_with("+xml") || type.ends_with("/xml"))) {
    return store.keep(inner_markup(element));
  }
  return text_construct(element, store);
}

}  // namespace

void read_atom_entry(pugi::xml_node element, TextStore& store, AtomEntry& entry) {
  // Every field is reset because the entry may still hold the previous one; a field missed here
  // would show up in the next item. Below, a repeated element overwrites the earlier value, while
  // links and authors add up.
  entry.title = {};
  entry.links.clear();
  entry.author_names.clear();
  entry.summary.reset();
  entry.has_content = false;
  entry.content.reset();
  entry.id.reset();
  entry.updated.reset();
  entry.published.reset();
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = local_name_of(name_of(child));
    if (local == "title" && is_atom(child, "title")) {
      entry.title = text_construct(child, store);
    } else if (local == "link" && is_atom(child, "link")) {
      const pugi::xml_attribute type = child.attribute("type");
      entry.links.push_back({attribute_value(child, "href"),
                             type ? std::optional<std::string_view>(type.value()) : std::nullopt});
    } else if (local == "author" && is_atom(child, "author")) {
      std::string_view name;
      for (pugi::xml_node part = child.first_child(); part; part = part.next_sibling()) {
        if (is_atom(part, "name")) name = element_text(part, store);
      }
      // An author without a name still adds an empty one, so the item's author is "" and not
      // missing.
      entry.author_names.push_back(name);
    } else if (local == "summary" && is_atom(child, "summary")) {
      entry.summary = text_construct(child, store);
    } else if (local == "content" && is_atom(child, "content")) {
      entry.has_content = true;
      if (child.attribute("src")) {
        // This also drops the text of an earlier content element, while has_content still records
        // that one was there.
        entry.content = std::nullopt;
      } else {
        entry.content = content_value(child, store);
      }
    } else if (local == "id" && is_atom(child, "id")) {
      const std::string_view id = trim_white_space(element_text(child, store));
      if (!id.empty()) entry.id = id;
    } else if (local == "updated" && is_atom(child, "updated")) {
      // Unlike id, an empty date text is stored, so map_atom_entry has to test for emptiness as
      // well as presence.
      entry.updated = trim_white_space(element_text(child, store));
    } else if (local == "published" && is_atom(child, "published")) {
      entry.published = trim_white_space(element_text(child, store));
    }
  }
}

std::optional<std::vector<pugi::xml_node>> atom_entry_elements(const pugi::xml_document& document,
                                                               std::size_t max_count) {
  const pugi::xml_node root = document.document_element();
  if (!is_atom(root, "feed")) return std::nullopt;
  std::vector<pugi::xml_node> elements;
  // A feed without entries, or a max_count of 0, gives an empty list; only a document that is not
  // Atom gives nullopt.
  for (pugi::xml_node child = root.first_child(); child && elements.size() < max_count;
       child = child.next_sibling()) {
    if (is_atom(child, "entry")) elements.push_back(child);
  }
  return elements;
}

FeedItem map_atom_entry(const AtomEntry& entry, std::string_view feed_id, ItemIds& ids) {
  FeedItem out;
  out.id = ids.next();
  out.feed_id = feed_id;
  out.title = entry.title;
  out.link = entry.links.empty() ? std::string_view() : entry.links.front().href;
  // Only a missing summary falls back to the content; an empty one stays as the description "".
  out.description = entry.summary ? entry.summary : entry.content;
  out.content = entry.content;
  if (!entry.author_names.empty()) out.author = entry.author_names.front();
  std::optional<DateTime> date;
  for (const auto* text : {&entry.updated, &entry.published}) {
    // A text that does not parse leaves `date` empty and the loop goes on: with `updated` "never"
    // and a readable `published`, the latter dates the item.
    if (*text && (date = parse_feed_date(**text))) break;
  }
  if (date) {
    out.pub_date = *date;
    out.pub_date_raw = *date;  // written in its own offset
  } else {
    // The time of reading stands in for the date, and `dated` tells the two apart. The raw date
    // stays unset when neither element has any text.
    out.pub_date = now_utc();
    out.dated = false;
    if (entry.updated && !entry.updated->empty()) {
      out.pub_date_raw = *entry.updated;
    } else if (entry.published && !entry.published->empty()) {
      out.pub_date_raw = *entry.published;
    }
  }
  for (const AtomLink& link : entry.links) {
    // The match is case-sensitive and needs the slash, so "IMAGE/PNG" and "image" give no
    // thumbnail. The same link may serve as both link and thumbnail.
    if (link.type && link.type->starts_with("image/")) {
      out.thumbnail = link.href;
      break;
    }
  }
  out.read = false;
  out.source_id = entry.id;
  return out;
}

}  // namespace quorvel::feeds
