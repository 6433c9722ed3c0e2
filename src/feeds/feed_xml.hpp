#pragma once
// What the RSS and Atom readers share: the parsed document, element texts,
// namespaces, and texts made while reading.

#include <algorithm>
#include <deque>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace quorvel::feeds {

inline constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
inline constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kDublinCoreTermsNamespace = "http://purl.org/dc/terms/";
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Texts made while reading a document (joined pieces, serialized markup,
// formatted dates); the views it hands out live as long as the store.
class TextStore {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

// The most memory the tree of one feed document may take: a few times the
// text's size, within a floor and a ceiling. pugixml spends 64 bytes on each
// element or text and 40 on each attribute, so text dense with markup
// (`<a/>` is 4 bytes) would cost up to 25 times its size; real feeds need at
// most about 3 times theirs.
inline constexpr std::size_t kFeedTreeBytesPerTextByte = 6;
inline constexpr std::size_t kMinFeedTreeBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxFeedTreeBytes = 96 * 1024 * 1024;

constexpr std::size_t max_feed_tree_bytes(std::size_t text_size) {
  return std::clamp(text_size * kFeedTreeBytesPerTextByte, kMinFeedTreeBytes, kMaxFeedTreeBytes);
}

// While it lives, the pugixml trees built on this thread may take at most
// `bytes` between them; a parse beyond that fails with status_out_of_memory.
class TreeBudget {
 public:
  explicit TreeBudget(std::size_t bytes);
  ~TreeBudget();
  TreeBudget(const TreeBudget&) = delete;
  TreeBudget& operator=(const TreeBudget&) = delete;
};

enum class FeedParse { ok, malformed, too_large };

// Parses UTF-8 `text` in place as a feed of which only the first
// `max_items` items or entries will be read: the text is cut before the
// next one (find_item_cut) and the rest is neither parsed nor checked. The
// tree may take at most max_feed_tree_bytes of what is parsed. The
// document's strings point into `text`, which must outlive it.
FeedParse parse_feed_in_place(pugi::xml_document& document, std::string& text,
                              std::size_t max_items);

std::string_view name_of(pugi::xml_node element);
std::string_view prefix_of(std::string_view qualified_name);  // empty when unprefixed
std::string_view local_name_of(std::string_view qualified_name);

// The namespace bound to `prefix` where `element` stands (the default
// namespace for an empty prefix); empty when none is declared.
std::string_view namespace_of_prefix(pugi::xml_node element, std::string_view prefix);

// True when `element`, named `local` once its prefix is removed, is that
// element of namespace `ns`. An unprefixed name counts whatever the default
// namespace is, as feeds rarely declare one; a prefixed name counts when its
// prefix is bound to `ns`.
bool is_element(pugi::xml_node element, std::string_view local, std::string_view ns);

// True when the element's own prefix (or the default namespace, for an
// unprefixed name) is bound to `ns`.
bool in_namespace(pugi::xml_node element, std::string_view ns);

// The element's own text: its text and CDATA children joined, character
// references decoded; child elements are skipped.
std::string_view element_text(pugi::xml_node element, TextStore& store);

// All the text inside the element, its descendants' included, in document
// order (a DOM's textContent).
std::string_view descendant_text(pugi::xml_node element, TextStore& store);

// The element's content serialized as XML (its inner markup).
std::string inner_markup(pugi::xml_node element);

// The element's content as markup text: for an element with child
// elements, its inner markup with CDATA sections as they are written inside
// them (an RSS description that mixes the two is HTML either way); else its
// text.
std::string_view markup_text(pugi::xml_node element, TextStore& store);

// `text` without white space (Unicode White_Space) at either end.
std::string_view trim_white_space(std::string_view text);

std::string_view attribute_value(pugi::xml_node element, const char* name);

}  // namespace quorvel::feeds
