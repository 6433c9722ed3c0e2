#pragma once
// Where a feed document can end early: before the first item or entry that
// the answer would not keep, so that the rest of the document (a million
// more items, say) is never turned into a tree.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::feeds {

struct ItemCut {
  std::size_t offset = 0;    // where the first item not wanted begins (its '<')
  std::string closing_tags;  // end tags of the elements still open there, innermost first
};

// The cut before the (`max_items` + 1)-th item of an RSS document (an `item`
// in a `channel`, or beside a channel already seen) or entry of an Atom
// document, in document order. Only elements that the RSS and Atom readers
// surely take as items are counted, so the text before the cut, closed by
// `closing_tags`, gives the same first `max_items` items as the whole text.
// Nothing when there are no more items than that, or when the scan meets
// anything it cannot be sure of (a DOCTYPE with an internal subset, an
// unclosed comment, markup it does not know): then the whole text is read.
std::optional<ItemCut> find_item_cut(std::string_view text, std::size_t max_items);

}  // namespace quorvel::feeds
