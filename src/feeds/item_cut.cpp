#include "feeds/item_cut.hpp"

#include <vector>

#include "feeds/feed_xml.hpp"

namespace quorvel::feeds {

namespace {

constexpr std::string_view kSpace = " \t\r\n";

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written, references not decoded
};

struct StartTag {
  std::string_view name;
  std::vector<Attribute> namespaces;  // its xmlns and xmlns:p attributes, in order
  bool empty = false;                 // <name/>
  std::size_t end = 0;                // just past its '>'
};

// The format as the root element tells it; only what the readers surely take
// counts, anything else is `other` and is never cut.
enum class Root { none, rss, atom, other };

class ItemScanner {
 public:
  ItemScanner(std::string_view text, std::size_t max_items) : text_(text), max_items_(max_items) {}

  std::optional<ItemCut> run() {
    std::size_t depth = 0;  // of the elements open before `at`
    std::size_t at = 0;
    while ((at = text_.find('<', at)) != std::string_view::npos) {
      const std::size_t start = at;
      const std::string_view rest = text_.substr(at + 1);
      if (rest.starts_with('?')) {
        at = past(text_.find("?>", at + 2), 2);
      } else if (rest.starts_with("!--")) {
        at = past(text_.find("-->", at + 4), 3);
      } else if (rest.starts_with("![CDATA[")) {
        at = past(text_.find("]]>", at + 9), 3);
      } else if (rest.starts_with("!DOCTYPE") && depth == 0) {
        at = past_doctype(at + 9);
      } else if (rest.starts_with('/')) {
        if (depth == 0) return std::nullopt;
        --depth;
        at = past(text_.find('>', at + 2), 1);
      } else if (rest.starts_with('!')) {
        return std::nullopt;
      } else {
        const std::optional<StartTag> tag = start_tag(at + 1, depth);
        if (!tag) return std::nullopt;
        ++depth;
        if (counts_as_item(*tag, depth) && ++count_ > max_items_) return cut_at(start, depth);
        if (tag->empty) --depth;
        at = tag->end;
      }
      if (at == std::string_view::npos) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  std::size_t past(std::size_t found, std::size_t length) const {
    return found == std::string_view::npos ? found : found + length;
  }

  // A DOCTYPE without an internal subset; quoted identifiers may hold '>'.
  std::size_t past_doctype(std::size_t at) const {
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '>') return at + 1;
      if (c == '[') return std::string_view::npos;
      if (c == '"' || c == '\'') {
        at = text_.find(c, at + 1);
        if (at == std::string_view::npos) return at;
      }
      ++at;
    }
    return std::string_view::npos;
  }

  static bool ends_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
  }

  // The start tag whose name begins at `at`: quoted attribute values are
  // skipped whole, as they may hold '>'. Markup that pugixml refuses needs no
  // care here, since the parse of the text before the cut refuses it too.
  std::optional<StartTag> start_tag(std::size_t at, std::size_t depth) const {
    const std::size_t size = text_.size();
    std::size_t i = at;
    while (i < size && !ends_name(text_[i])) ++i;
    if (i == at) return std::nullopt;
    StartTag tag;
    tag.name = text_.substr(at, i - at);
    const std::size_t attributes = i;
    for (; i < size; ++i) {
      const char c = text_[i];
      if (c == '>') break;
      if (c == '"' || c == '\'') {
        i = text_.find(c, i + 1);
        if (i == std::string_view::npos) return std::nullopt;
      }
    }
    if (i >= size) return std::nullopt;
    tag.empty = text_[i - 1] == '/';
    tag.end = i + 1;
    // Only the root's and its children's declarations decide an item.
    if (depth < 2)
      tag.namespaces = namespace_declarations(text_.substr(attributes, i - attributes));
    return tag;
  }

  // The xmlns and xmlns:p attributes among `attributes` (a start tag's text
  // after its name), in order.
  static std::vector<Attribute> namespace_declarations(std::string_view attributes) {
    std::vector<Attribute> declarations;
    std::size_t at = 0;
    while ((at = attributes.find_first_not_of(kSpace, at)) != std::string_view::npos) {
      const std::size_t equals = attributes.find('=', at);
      if (equals == std::string_view::npos) break;
      const std::string_view name = trim_white_space(attributes.substr(at, equals - at));
      const std::size_t open = attributes.find_first_of("\"'", equals);
      if (open == std::string_view::npos) break;
      const std::size_t close = attributes.find(attributes[open], open + 1);
      if (close == std::string_view::npos) break;
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        declarations.push_back({name, attributes.substr(open + 1, close - open - 1)});
      }
      at = close + 1;
    }
    return declarations;
  }

  // The namespace `prefix` stands for at `tag`, a child of the root or the
  // root itself: its own declaration, else the root's (the first of each
  // counts, as in the readers); empty when none is declared.
  std::string_view bound_namespace(const StartTag& tag, std::string_view prefix) const {
    for (const auto* declarations : {&tag.namespaces, &root_namespaces_}) {
      for (const Attribute& attribute : *declarations) {
        if (attribute.name.size() == prefix.size() + 6 && attribute.name.ends_with(prefix)) {
          return attribute.value;
        }
      }
    }
    return {};
  }

  // An Atom element named `local`: unprefixed (as the readers take it,
  // whatever the default namespace), or by a prefix bound to Atom.
  bool is_atom_named(const StartTag& tag, std::string_view local) const {
    if (tag.name == local) return true;
    const std::string_view prefix = prefix_of(tag.name);
    return !prefix.empty() && local_name_of(tag.name) == local &&
           bound_namespace(tag, prefix) == kAtomNamespace;
  }

  // Also keeps what the root and its children tell about the items to come.
  bool counts_as_item(const StartTag& tag, std::size_t depth) {
    if (depth == 1) {
      // A second root is no feed the readers know of.
      if (root_ != Root::none) root_ = Root::other;
      root_name_ = tag.name;
      root_namespaces_ = tag.namespaces;
      if (root_ == Root::other) return false;
      if (tag.name == "rss" || tag.name == "rdf:RDF" || tag.name == "RDF") {
        root_ = Root::rss;
      } else {
        root_ = is_atom_named(tag, "feed") ? Root::atom : Root::other;
      }
      return false;
    }
    if (depth == 2) {
      parent_name_ = tag.name;
      if (root_ == Root::atom) return is_atom_named(tag, "entry");
      if (root_ != Root::rss) return false;
      if (tag.name == "channel") {
        channel_seen_ = true;
        return false;
      }
      // An RSS 1.0 item beside the channel; before any channel the document
      // might yet turn out to be no RSS at all, so those are not counted.
      return tag.name == "item" && channel_seen_;
    }
    return depth == 3 && root_ == Root::rss && parent_name_ == "channel" && tag.name == "item";
  }

  ItemCut cut_at(std::size_t offset, std::size_t depth) const {
    ItemCut cut{offset, {}};
    if (depth == 3) cut.closing_tags.append("</").append(parent_name_).append(">");
    cut.closing_tags.append("</").append(root_name_).append(">");
    return cut;
  }

  std::string_view text_;
  std::size_t max_items_;
  std::size_t count_ = 0;
  Root root_ = Root::none;
  std::string_view root_name_;
  std::vector<Attribute> root_namespaces_;
  std::string_view parent_name_;  // the open child of the root
  bool channel_seen_ = false;
};

}  // namespace

std::optional<ItemCut> find_item_cut(std::string_view text, std::size_t max_items) {
  return ItemScanner(text, max_items).run();
}

}  // namespace quorvel::feeds
