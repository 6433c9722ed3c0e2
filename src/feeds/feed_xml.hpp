#pragma once
// What the RSS and Atom readers share: the parsed document, element texts,
// namespaces, and texts made while reading.

#include <deque>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace quorvel::feeds {

inline constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
inline constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Texts made while reading a document (joined pieces, serialized markup,
// formatted dates); the views it hands out live as long as the store.
class TextStore {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

// Parses UTF-8 `text` in place: the document's strings point into `text`,
// which must outlive it. False when the text is not well-formed XML.
bool parse_xml_in_place(pugi::xml_document& document, std::string& text);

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
