#include "feeds/feed_xml.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "feeds/item_cut.hpp"

namespace quorvel::feeds {

namespace {

// What pugixml may still allocate on this thread: unbounded but while a feed
// is being parsed. Parsing only allocates (the tree is freed when the
// document goes), so counting allocations bounds the tree.
thread_local std::size_t tree_bytes_left = std::numeric_limits<std::size_t>::max();

void* allocate_within_budget(std::size_t size) {
  if (size > tree_bytes_left) return nullptr;  // pugixml then fails with "out of memory"
  tree_bytes_left -= size;
  return std::malloc(size);
}

void release(void* block) { std::free(block); }

}  // namespace

TreeBudget::TreeBudget(std::size_t bytes) {
  static std::once_flag installed;
  std::call_once(installed,
                 [] { pugi::set_memory_management_functions(allocate_within_budget, release); });
  tree_bytes_left = bytes;
}

TreeBudget::~TreeBudget() { tree_bytes_left = std::numeric_limits<std::size_t>::max(); }

FeedParse parse_feed_in_place(pugi::xml_document& document, std::string& text,
                              std::size_t max_items) {
  if (const std::optional<ItemCut> cut = find_item_cut(text, max_items)) {
    text.resize(cut->offset);
    text += cut->closing_tags;
    // The rest of a huge document is given back at once.
    if (text.size() < text.capacity() / 2) text.shrink_to_fit();
  }
  TreeBudget budget(max_feed_tree_bytes(text.size()));
  // The declared encoding is ignored on purpose: the text is already UTF-8.
  const pugi::xml_parse_result result = document.load_buffer_inplace(
      text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result.status == pugi::status_out_of_memory) return FeedParse::too_large;
  return result && document.document_element() ? FeedParse::ok : FeedParse::malformed;
}

std::string_view name_of(pugi::xml_node element) { return element.name(); }

std::string_view prefix_of(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified_name.substr(0, colon);
}

std::string_view local_name_of(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::string_view namespace_of_prefix(pugi::xml_node element, std::string_view prefix) {
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element;
       node = node.parent()) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      if (prefix.empty() ? name == "xmlns"
                         : (name.size() == prefix.size() + 6 && name.starts_with("xmlns:") &&
                            name.substr(6) == prefix)) {
        return attribute.value();
      }
    }
  }
  return {};
}

bool is_element(pugi::xml_node element, std::string_view local, std::string_view ns) {
  const std::string_view name = name_of(element);
  if (name == local) return true;
  const std::size_t colon = name.find(':');
  return colon != std::string_view::npos && name.substr(colon + 1) == local &&
         namespace_of_prefix(element, name.substr(0, colon)) == ns;
}

bool in_namespace(pugi::xml_node element, std::string_view ns) {
  return namespace_of_prefix(element, prefix_of(name_of(element))) == ns;
}

std::string_view element_text(pugi::xml_node element, TextStore& store) {
  std::string_view first;
  std::string joined;
  int pieces = 0;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type != pugi::node_pcdata && type != pugi::node_cdata) continue;
    const std::string_view piece = child.value();
    if (++pieces == 1) {
      first = piece;
      continue;
    }
    if (pieces == 2) joined.assign(first);
    joined += piece;
  }
  return pieces <= 1 ? first : store.keep(std::move(joined));
}

namespace {

bool is_text(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

bool has_child_element(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

}  // namespace

std::string_view descendant_text(pugi::xml_node element, TextStore& store) {
  if (!has_child_element(element)) return element_text(element, store);
  // Walked without recursion: a hostile document may nest deeply.
  std::string text;
  pugi::xml_node node = element.first_child();
  while (node && node != element) {
    if (is_text(node)) text += node.value();
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    if (node != element) node = node.next_sibling();
  }
  return store.keep(std::move(text));
}

std::string inner_markup(pugi::xml_node element) {
  StringWriter writer;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  }
  return std::move(writer.text);
}

std::string_view markup_text(pugi::xml_node element, TextStore& store) {
  if (!has_child_element(element)) return element_text(element, store);
  StringWriter writer;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_cdata) {
      writer.text += child.value();
    } else {
      child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    }
  }
  return store.keep(std::move(writer.text));
}

namespace {

// The length of the white space character that `text` starts with, or 0.
std::size_t leading_space(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return 0;
  const unsigned char c = s[0];
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && n >= 2 && (s[1] == 0x85 || s[1] == 0xA0)) return 2;
  if (n < 3) return 0;
  if (c == 0xE1 && s[1] == 0x9A && s[2] == 0x80) return 3;  // U+1680
  if (c == 0xE2 && s[1] == 0x80 &&
      ((s[2] >= 0x80 && s[2] <= 0x8A) || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF)) {
    return 3;  // U+2000-200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && s[1] == 0x81 && s[2] == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && s[1] == 0x80 && s[2] == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the white space character that `text` ends with, or 0.
std::size_t trailing_space(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return 0;
  const auto last = static_cast<unsigned char>(text[n - 1]);
  if (last < 0x80) return leading_space(text.substr(n - 1));
  for (std::size_t length : {2, 3}) {
    if (n >= length && leading_space(text.substr(n - length)) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string_view attribute_value(pugi::xml_node element, const char* name) {
  return element.attribute(name).value();
}

}  // namespace quorvel::feeds
