/*
 * Reads a feed's title and home page from a raw body without building its items. A JSON body goes
 * to the JSON Feed parser; any other body is decoded to text, parsed as XML, and passed to the RSS
 * or the Atom reader according to which format's elements are found. Both readers look only at
 * direct children, so an item's own title or link is not taken for the feed's. The results are
 * owned strings, since the parsed document and the text store end with the call.
 */
#include "feeds/feed_head.hpp"

#include "feeds/atom.hpp"
#include "feeds/charset.hpp"
#include "feeds/feed_xml.hpp"
#include "feeds/json_feed.hpp"
#include "feeds/rss.hpp"

namespace quorvel::feeds {

namespace {

std::string child_text(pugi::xml_node parent, std::string_view local, TextStore& store) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    // The first element that matches decides, even when its text is blank; text and comment nodes
    // are passed over.
    if (child.type() == pugi::node_element && local_name_of(name_of(child)) == local) {
      return std::string(trim_white_space(element_text(child, store)));
    }
  }
  return {};
}

FeedHead rss_head(const pugi::xml_document& document, TextStore& store) {
  for (pugi::xml_node child = document.document_element().first_child(); child;
       child = child.next_sibling()) {
    if (child.type() == pugi::node_element && local_name_of(name_of(child)) == "channel") {
      return {child_text(child, "title", store), child_text(child, "link", store)};
    }
  }
  // Without a channel the head is empty but still a result, not a refusal.
  return {};
}

FeedHead atom_head(const pugi::xml_document& document, TextStore& store) {
  const pugi::xml_node feed = document.document_element();
  FeedHead head{child_text(feed, "title", store), {}};
  for (pugi::xml_node child = feed.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || local_name_of(name_of(child)) != "link") continue;
    const std::string_view rel = attribute_value(child, "rel");
    // Atom treats a link without `rel` as "alternate". A feed that lists rel="self" first has that
    // link skipped, and the first alternate one wins.
    if (rel.empty() || rel == "alternate") {
      head.home_page = std::string(trim_white_space(attribute_value(child, "href")));
      break;
    }
  }
  return head;
}

}  // namespace

std::optional<FeedHead> read_feed_head(std::string body, std::string_view content_type) {
  // Must run before `body` is moved from.
  if (is_json_body(body, content_type)) {
    const auto feed = parse_json_feed(decode_body(std::move(body), content_type));
    if (!feed) return std::nullopt;
    return FeedHead{std::string(feed->title()), std::string(feed->home_page())};
  }
  // `text` is declared before `document` and so outlives it: nodes parsed in place point into this
  // buffer.
  std::string text = decode_body(std::move(body), content_type);
  pugi::xml_document document;
  // Bounded as an answer is: the title and link come before the items.
  if (parse_feed_in_place(document, text, kMostItemsPerAnswer) != FeedParse::ok)
    return std::nullopt;
  TextStore store;
  // Only which format it is matters here, not the items.
  if (rss_item_elements(document, 0)) return rss_head(document, store);
  if (atom_entry_elements(document, 0)) return atom_head(document, store);
  return std::nullopt;
}

}  // namespace quorvel::feeds
