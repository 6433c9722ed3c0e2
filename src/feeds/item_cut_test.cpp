// Cutting a feed after the items an answer keeps: the cut falls exactly
// before the first item not kept, never inside markup that only looks like
// an item, and the items read from the cut text are those a full reading
// gives first. The tree's memory bound fails a document dense with markup
// with its own error, and leaves a huge feed of items alone.

#include "feeds/item_cut.hpp"

#include <gtest/gtest.h>

#include <string>

#include "feeds/feed_reader.hpp"
#include "feeds/feed_xml.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::OrderedJson;

// The items of `body` when an answer keeps `max_items` of them, without what
// changes from one reading to the next (ids, and the reading time standing
// in for a missing date); the error text when it gives none.
OrderedJson kept_items(const std::string& body, std::size_t max_items) {
  const Outcome outcome = read_feed(body, "", "f", AnswerLimits{max_items, 1 << 24});
  if (!outcome.ok) return outcome.error;
  OrderedJson items = OrderedJson::parse(outcome.reply_json());
  for (OrderedJson& item : items) {
    item.erase("id");
    item.erase("pubDate");
  }
  return items;
}

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";

struct CutCase {
  const char* name;
  std::string document;
  std::size_t max_items;
  const char* cut_before;  // the text the cut falls before; nullptr: no cut
};

TEST(ItemCut, FallsBeforeTheFirstItemNotKeptAndKeepsTheSameItems) {
  const std::string atom_ns = std::string(kAtom);
  const CutCase cases[] = {
      {"RSS 2.0, one item more than kept",
       testing::rss("<item><title>1</title></item><item><title>2</title></item>"
                    "<item><title>3</title></item>"),
       2, "<item><title>3"},
      {"exactly as many items as kept", testing::rss("<item><title>1</title></item><item/>"), 2,
       nullptr},
      {"no item kept (a feed's head)", testing::rss("<item><title>1</title></item>"), 0,
       "<item><title>1"},
      {"empty items", testing::rss("<item/><item/><item/>"), 1, "<item/><item/></channel>"},
      {"an item in a comment", testing::rss("<!-- <item><title>c</title></item> --><item/>"), 1,
       nullptr},
      {"an item in CDATA",
       testing::rss("<item><description><![CDATA[<item>x</item>]]></description></item>"
                    "<item><title>2</title></item>"),
       1, "<item><title>2"},
      {"'>' and an item in attribute values",
       testing::rss(R"(<item><enclosure url='a>b"<item>' type="c>"/></item>)"
                    "<item><title>2</title></item>"),
       1, "<item><title>2"},
      {"items nested in an item's content",
       testing::rss("<item><title>1</title><description><item>x</item><item>y</item>"
                    "</description></item><item><title>2</title></item>"),
       1, "<item><title>2"},
      {"processing instructions and a DOCTYPE before the root",
       R"(<?xml version="1.0"?><?xml-stylesheet href="a?>"?><!DOCTYPE rss PUBLIC "x" "y>">)"
       "<rss><channel><item><title>1</title></item><item><title>2</title></item></channel></rss>",
       1, "<item><title>2"},
      {"a DOCTYPE with an internal subset is not cut",
       "<!DOCTYPE rss [<!ENTITY e \"x\">]><rss><channel><item><title>&e;</title></item>"
       "<item/></channel></rss>",
       1, nullptr},
      {"several channels",
       "<rss><channel><item><title>1</title></item></channel>"
       "<channel><item><title>2</title></item><item><title>3</title></item></channel></rss>",
       2, "<item><title>3"},
      {"RSS 1.0: items beside the channel",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">)"
       "<channel><title>c</title></channel><item><title>1</title></item>"
       "<item><title>2</title></item></rdf:RDF>",
       1, "<item><title>2"},
      {"RSS 1.0: items before the channel are not counted",
       "<rdf:RDF><item><title>1</title></item><item><title>2</title></item><channel/>"
       "<item><title>3</title></item><item><title>4</title></item></rdf:RDF>",
       1, "<item><title>4"},
      {"Atom",
       "<feed xmlns=\"" + atom_ns +
           "\"><title>t</title><entry><title>1</title></entry>"
           "<entry><title>2</title></entry></feed>",
       1, "<entry><title>2"},
      {"Atom by a prefix",
       "<a:feed xmlns:a=\"" + atom_ns +
           "\"><a:entry><a:title>1</a:title></a:entry>"
           "<a:entry><a:title>2</a:title></a:entry></a:feed>",
       1, "<a:entry><a:title>2"},
      {"Atom: an entry that rebinds its prefix is no entry",
       "<a:feed xmlns:a=\"" + atom_ns +
           "\"><a:entry><a:title>1</a:title></a:entry>"
           "<a:entry xmlns:a=\"urn:x\"><a:title>x</a:title></a:entry>"
           "<a:entry><a:title>2</a:title></a:entry></a:feed>",
       1, "<a:entry><a:title>2"},
      {"Atom: an entry that binds its own prefix",
       "<feed xmlns=\"" + atom_ns + "\"><x:entry xmlns:x=\"" + atom_ns +
           "\"><x:title>1</x:title></x:entry>"
           "<entry><title>2</title></entry><entry><title>3</title></entry></feed>",
       1, "<entry><title>2"},
      {"Atom: a root bound by an attribute with references is not taken for Atom",
       "<a:feed xmlns:a=\"http://www.w3.org/2005/Ato&#109;\"><a:entry/><a:entry/></a:feed>", 0,
       nullptr},
      {"Atom: a prefix bound to another namespace",
       "<feed xmlns:b=\"urn:b\"><entry><title>1</title></entry><b:entry/>"
       "<entry><title>2</title></entry></feed>",
       1, "<entry><title>2"},
      {"items of an Atom document are no entries",
       "<feed><channel><item/><item/></channel><entry><title>1</title></entry></feed>", 1, nullptr},
      {"an unknown root is not cut", "<rdf:Other><channel><item/><item/></channel></rdf:Other>", 0,
       nullptr},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ItemCut> cut = find_item_cut(c.document, c.max_items);
    if (!c.cut_before) {
      EXPECT_FALSE(cut) << "cut at " << cut->offset;
    } else {
      const std::size_t offset = c.document.find(c.cut_before);
      ASSERT_NE(offset, std::string::npos);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->offset, offset);
    }
    // The cut text, closed, still parses, and keeps what a full reading
    // gives first.
    const OrderedJson all = kept_items(c.document, 1000);
    OrderedJson first = all;
    if (all.is_array()) {
      first = OrderedJson(all.begin(),
                          all.begin() + static_cast<long>(std::min(c.max_items, all.size())));
    }
    EXPECT_EQ(kept_items(c.document, c.max_items), first);
  }
}

TEST(ItemCut, UnsureMarkupIsNeverCut) {
  const char* documents[] = {
      "<rss><channel><item/><!-- unclosed <item/>",
      "<rss><channel><item/><![CDATA[ unclosed <item/>",
      "<rss><channel><item/><? unclosed <item/>",
      "<rss><channel><item a=\"unclosed/><item/>",
      "<rss><channel><item/><!ELEMENT x><item/>",
      "<rss><channel></channel></rss></rss><item/><item/>",
      "<rss><channel><item/><",
  };
  for (const char* document : documents) {
    EXPECT_FALSE(find_item_cut(document, 1)) << document;
  }
}

std::string rss_of(std::string_view element, std::size_t times) {
  std::string items;
  items.reserve(element.size() * times);
  for (std::size_t i = 0; i < times; ++i) items += element;
  return testing::rss(items);
}

TEST(FeedTree, MarkupBeyondTheMemoryBoundFailsWithItsOwnError) {
  // Markup denser than any feed's, each just beyond the bound: elements (64
  // bytes each), texts between them, attributes (40 bytes each).
  const std::size_t nodes = kMinFeedTreeBytes / 64;
  const std::string documents[] = {
      rss_of("<x/>", nodes),
      rss_of("<x/>t", nodes / 2 + 100),
      rss_of(R"(<x a="" b="" c="" d="" e="" f="" g="" h=""/>)", kMinFeedTreeBytes / 40 / 8),
      // Within the ratio, beyond the ceiling: an element and its text.
      rss_of("<x>fifteen chars</x>", kMaxFeedTreeBytes / 128 + 20'000),
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.size());
    const Outcome outcome = read_feed(document, "", "f");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, kFeedTooComplex);
    EXPECT_EQ(for_each_feed_item(document, "", "f", [](FeedItem&) {}).error,
              std::string(kFeedTooComplex));
  }
  // The bound belongs to the parse: the same thread reads a feed right after,
  // and markup just within the floor is read.
  EXPECT_EQ(testing::items_of(rss_of("<item/><x/><x/>", nodes / 3 - 100)).size(),
            AnswerLimits{}.max_items);
}

TEST(FeedTree, DenseRealMarkupIsWithinTheBound) {
  // Video feeds are the densest real ones: small elements with attributes.
  const std::string group =
      R"(<media:group><media:title>A title</media:title>)"
      R"(<media:content url="https://example.com/v/1" type="application/x-shockwave-flash" width="640" height="390"/>)"
      R"(<media:thumbnail url="https://example.com/vi/1/hqdefault.jpg" width="480" height="360"/>)"
      R"(<media:description>A description</media:description><media:community>)"
      R"(<media:starRating count="9" average="5.00" min="1" max="5"/>)"
      R"(<media:statistics views="120"/></media:community></media:group>)";
  std::string item = "<item><title>t</title><link>https://example.com/w?v=1</link>";
  for (int i = 0; i < 8; ++i) item += group;
  item += "</item>";
  const std::string document = rss_of(item, AnswerLimits{}.max_items);
  ASSERT_GT(document.size() * 3, kMinFeedTreeBytes);  // beyond the floor
  EXPECT_EQ(testing::items_of(document).size(), AnswerLimits{}.max_items);
}

TEST(FeedTree, AMillionItemsAreCutNotRefused) {
  const std::string document = rss_of("<item/>", 1'000'000);
  EXPECT_EQ(testing::items_of(document).size(), AnswerLimits{}.max_items);
  std::size_t taken = 0;
  const FeedReading reading =
      for_each_feed_item(document, "", "f", [&taken](FeedItem&) { ++taken; });
  EXPECT_FALSE(reading.error);
  EXPECT_EQ(taken, AnswerLimits{}.max_items);
}

}  // namespace
}  // namespace quorvel::feeds
