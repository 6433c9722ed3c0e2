/*
 * Turns RSS 2.0 and 1.0 documents into FeedItem records in three steps: rss_item_elements picks
 * out the item elements, read_rss_item collects the texts of one element, and map_rss_item builds
 * the record. The middle step leaves missing values empty; the last one settles defaults, the date
 * and the thumbnail. Texts travel as views, so the document and the TextStore should outlive what
 * is read from them.
 */
#include "feeds/rss.hpp"

#include <cstring>

namespace quorvel::feeds {

namespace {

bool is_rss_root(pugi::xml_node root) {
  const std::string_view name = name_of(root);
  if (name == "rss") return true;
  return name == "rdf:RDF" ||
         (local_name_of(name) == "RDF" && is_element(root, "RDF", kRdfNamespace));
}

// White space alone counts as missing, so a blank title later becomes "Untitled". The result is a
// view into the text passed in.
std::optional<std::string_view> present(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return text;
}

// Every word of the element, also inside child elements (<title>A <b>B</b></title>).
std::optional<std::string_view> value_of(pugi::xml_node element, TextStore& store) {
  return present(descendant_text(element, store));
}

// Descriptions are HTML: markup written as elements stays markup.
std::optional<std::string_view> markup_value_of(pugi::xml_node element, TextStore& store) {
  return present(markup_text(element, store));
}

// A Dublin Core element by its usual prefix, or by any prefix bound to `ns`.
bool is_dublin_core(pugi::xml_node element, std::string_view usual_name, std::string_view ns) {
  const std::string_view name = name_of(element);
  if (name == usual_name) return true;
  // With x bound to the namespace, x:date matches dc:date; a date element without a prefix does
  // not.
  return local_name_of(name) == local_name_of(usual_name) && !prefix_of(name).empty() &&
         in_namespace(element, ns);
}

}  // namespace

RssItem read_rss_item(pugi::xml_node element, TextStore& store) {
  RssItem item;
  // Each match assigns, so a repeated element replaces the earlier one, and a blank repeat clears
  // it. Plain names are compared with any prefix included: media:title is not taken for title.
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    if (std::strcmp(name, "title") == 0) {
      item.title = value_of(child, store);
    } else if (std::strcmp(name, "link") == 0) {
      item.link = value_of(child, store);
    } else if (std::strcmp(name, "description") == 0) {
      item.description = markup_value_of(child, store);
    } else if (std::strcmp(name, "author") == 0) {
      item.author = value_of(child, store);
    } else if (std::strcmp(name, "pubDate") == 0) {
      item.pub_date = value_of(child, store);
    } else if (std::strcmp(name, "guid") == 0) {
      item.guid = value_of(child, store);
    } else if (std::strcmp(name, "enclosure") == 0) {
      item.enclosure_url = attribute_value(child, "url");
    } else if (local_name_of(name) == "encoded" && in_namespace(child, kContentNamespace)) {
      // content:encoded, by whatever prefix the content module has here.
      item.content = markup_value_of(child, store);
    } else if (is_dublin_core(child, "dc:date", kDublinCoreNamespace)) {
      item.dc_date = value_of(child, store);
    } else if (is_dublin_core(child, "dcterms:modified", kDublinCoreTermsNamespace)) {
      item.dcterms_modified = value_of(child, store);
    } else if (is_dublin_core(child, "dcterms:created", kDublinCoreTermsNamespace)) {
      item.dcterms_created = value_of(child, store);
    }
  }
  return item;
}

std::optional<std::vector<pugi::xml_node>> rss_item_elements(const pugi::xml_document& document,
                                                             std::size_t max_count) {
  const pugi::xml_node root = document.document_element();
  if (!is_rss_root(root)) return std::nullopt;
  // RSS 2.0 keeps its items in the channel, RSS 1.0 beside it; both are read.
  std::vector<pugi::xml_node> elements;
  // Tells an empty feed from no feed: a channel without items gives an empty list, a missing
  // channel gives nullopt.
  bool has_channel = false;
  // The walk goes on once max_count is reached, since a channel may follow the items and must
  // still be seen. Items inside and beside the channel share the one limit.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = name_of(child);
    if (name == "channel") {
      has_channel = true;
      for (pugi::xml_node node = child.first_child(); node && elements.size() < max_count;
           node = node.next_sibling()) {
        if (node.type() == pugi::node_element && name_of(node) == "item") elements.push_back(node);
      }
    } else if (name == "item" && elements.size() < max_count) {
      elements.push_back(child);
    }
  }
  if (!has_channel) return std::nullopt;
  return elements;
}

FeedItem map_rss_item(const RssItem& item, std::string_view feed_id, ItemIds& ids) {
  FeedItem out;
  out.id = ids.next();
  out.feed_id = feed_id;
  out.title = item.title.value_or("Untitled");
  out.link = item.link.value_or("");
  out.description = item.description;
  out.content = item.content;
  out.author = item.author;
  // The first date that reads; the raw date is its text, or else the first
  // date text there is, so the page can still show what the feed said.
  std::optional<std::string_view> date_text;
  std::optional<DateTime> date;
  for (const auto* candidate :
       {&item.pub_date, &item.dc_date, &item.dcterms_modified, &item.dcterms_created}) {
    if (!*candidate) continue;
    if (!date_text) date_text = *candidate;
    // A failed candidate leaves date empty. With pubDate "yesterday" and a readable dc:date, the
    // raw text moves on to that of dc:date; if nothing reads, it stays "yesterday".
    if ((date = parse_feed_date(**candidate))) {
      date_text = *candidate;
      break;
    }
  }
  if (date_text) out.pub_date_raw = *date_text;
  // Without a readable date the time of reading stands in, and dated tells the two apart.
  out.pub_date = date ? *date : now_utc();
  out.dated = date.has_value();
  if (item.enclosure_url) {
    const std::string_view url = *item.enclosure_url;
    // The extension may stand anywhere in the address, so i.jpg?w=200 counts as a picture, while
    // an enclosure with none of these leaves the thumbnail unset.
    for (std::string_view extension : {".jpg", ".png", ".jpeg"}) {
      if (url.find(extension) != std::string_view::npos) {
        out.thumbnail = url;
        break;
      }
    }
  }
  out.read = false;
  out.source_id = item.guid;
  return out;
}

}  // namespace quorvel::feeds
