/*
 * Checks how JSON Feed text becomes feed items. Most tests build a document with json_feed and
 * send it through items_of or read_feed, so that detection, mending, parsing and mapping are
 * checked together. The others call repaired_json_text, parse_json_feed or map_json_feed_items
 * directly, for results such as the source id. The parse tests compare two routes to the same
 * items through mapped, which first takes out what differs from run to run.
 */
#include "feeds/json_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "feeds/feed_reader.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::items_of;
using testing::OrderedJson;

// A JSON Feed 1.1 document with `items` (a JSON array's inside) and extra
// top-level members.
std::string json_feed(std::string_view items, std::string_view extra = "") {
  // The extra members land directly before "items", so they must be empty or end in a comma, while
  // the items must not end in one.
  return std::string(R"({"version":"https://jsonfeed.org/version/1.1","title":"Feed",)") +
         std::string(extra) + R"("items":[)" + std::string(items) + "]}";
}

struct FieldCase {
  const char* item;  // one item object
  const char* field;
  OrderedJson expected;
};

// Rows for one field pin down which source wins: description takes summary, then content_text,
// then content_html, while content prefers content_html. For dates, 10:00 at +02:00 must come out
// as 08:00Z with the raw text untouched, and an unreadable date_published gives way to
// date_modified.
TEST(JsonFeedMapping, FillsEachFieldByItsRule) {
  const FieldCase cases[] = {
      {R"({"id":"1","content_text":"x"})", "title", "Untitled"},
      {R"({"id":"1","title":"  Hello  "})", "title", "Hello"},
      {R"({"id":"1","title":"A <b>&amp;</b> \u00e9"})", "title", "A <b>&amp;</b> \u00E9"},
      {R"({"id":"1"})", "link", ""},
      {R"({"id":"1","url":"https://a/1","external_url":"https://b/"})", "link", "https://a/1"},
      {R"({"id":"1","external_url":"https://b/"})", "link", "https://b/"},
      {R"({"id":"1","summary":"S","content_text":"T","content_html":"<p>H</p>"})", "description",
       "S"},
      {R"({"id":"1","content_text":"T","content_html":"<p>H</p>"})", "description", "T"},
      {R"({"id":"1","content_html":"<p>H</p>"})", "description", "<p>H</p>"},
      {R"({"id":"1"})", "description", nullptr},
      {R"({"id":"1","content_text":"T","content_html":"<p>H</p>"})", "content", "<p>H</p>"},
      {R"({"id":"1","content_text":"T"})", "content", "T"},
      {R"({"id":"1","authors":[{"url":"u"},{"name":"Two"}],"author":{"name":"Old"}})", "author",
       "Two"},
      {R"({"id":"1","author":{"name":"Old"}})", "author", "Old"},
      {R"({"id":"1"})", "author", "Feed Author"},  // the feed's, when the item names none
      {R"({"id":"1","date_published":"2024-01-01T10:00:00+02:00"})", "pubDate",
       "2024-01-01T08:00:00Z"},
      {R"({"id":"1","date_published":"2024-01-01T10:00:00+02:00"})", "pubDateRaw",
       "2024-01-01T10:00:00+02:00"},
      {R"({"id":"1","date_modified":"2024-02-02T00:00:00Z"})", "pubDate", "2024-02-02T00:00:00Z"},
      {R"({"id":"1"})", "pubDateRaw", nullptr},
      {R"({"id":"1","date_published":"yesterday"})", "pubDateRaw", "yesterday"},
      {R"({"id":"1","date_published":"yesterday","date_modified":"2024-02-02T00:00:00Z"})",
       "pubDate", "2024-02-02T00:00:00Z"},
      {R"({"id":"1","date_published":"2024-02-02"})", "pubDate", "2024-02-02T00:00:00Z"},
      {R"({"id":"1","image":"https://a/i.png","banner_image":"https://a/b.png"})", "thumbnail",
       "https://a/i.png"},
      {R"({"id":"1","banner_image":"https://a/b.png"})", "thumbnail", "https://a/b.png"},
      {R"({"id":"1"})", "thumbnail", nullptr},
      {R"({"id":"1"})", "read", false},
  };
  for (const FieldCase& c : cases) {
    // The feed-level author goes into every row, so that an author row can tell the item's own
    // name from the fallback.
    const OrderedJson items =
        items_of(json_feed(c.item, R"("authors":[{"name":"Feed Author"}],)"), "", "feed-7");
    ASSERT_EQ(items.size(), 1u) << c.item;
    EXPECT_EQ(items[0][c.field], c.expected) << c.item << " -> " << c.field;
    EXPECT_EQ(items[0]["feedId"], "feed-7");
  }
}

TEST(JsonFeedMapping, KeepsItemsWithAnIdInOrderAndSkipsTheRest) {
  // Six entries go in and three come out: the ids "a", 7 and "b" count, while a missing id, a null
  // id and a bare string are passed over.
  const OrderedJson items =
      items_of(json_feed(R"({"id":"a","title":"A"},{"title":"no id"},{"id":7,"title":"number"},)"
                         R"({"id":null,"title":"null id"},"not an item",{"id":"b","title":"B"})"));
  std::vector<std::string> titles;
  for (const auto& item : items) titles.push_back(item["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "number", "B"}));
  EXPECT_EQ(items[0]["id"].get<std::string>().size(), 36u);  // a fresh v4 id, as for RSS
}

TEST(JsonFeedMapping, GivesTheEntryIdToTheItemStore) {
  // The feed stays in a local because the mapped views point into its document; the text it is
  // parsed from is a temporary that ends with this statement.
  const std::optional<JsonFeed> feed = parse_json_feed(json_feed(R"({"id":"urn:x"},{"id":12})"));
  ASSERT_TRUE(feed);
  std::vector<std::string> ids;
  ItemIds random;
  map_json_feed_items(*feed, "f", random,
                      [&ids](FeedItem& item) { ids.emplace_back(item.source_id.value_or("")); });
  EXPECT_EQ(ids, (std::vector<std::string>{"urn:x", "12"}));
}

TEST(JsonFeedDetection, ReadsJsonByTypeOrLeadingBraceAndRefusesOtherJson) {
  struct Case {
    std::string body;
    const char* content_type;
    bool ok;
  };
  const std::string one = json_feed(R"({"id":"1"})");
  const std::string v1 =
      R"({"version":"https://jsonfeed.org/version/1","title":"T","items":[{"id":"1"}]})";
  // The RSS body labelled application/json is sent to the JSON reader by its media type alone, so
  // it must fail with the JSON Feed wording instead of being read as RSS. [1,2] is valid JSON but
  // no object.
  const Case cases[] = {
      {one, "application/feed+json", true},
      {one, "application/json; charset=utf-8", true},
      {v1, "", true},                                  // 1.0
      {"\xEF\xBB\xBF  \n" + one, "text/plain", true},  // byte order mark, white space
      {one, "application/rss+xml", true},              // the body decides over a wrong header
      {R"({"version":"http://jsonfeed.org/version/1","items":[]})", "", true},
      {R"({"version":"https://example.com/api/1","items":[]})", "application/json", false},
      {R"({"items":[]})", "", false},
      {R"([1,2])", "application/json", false},
      {R"({"version":"https://jsonfeed.org/version/1.1", "items":[)", "", false},  // cut short
      {"<rss version=\"2.0\"><channel></channel></rss>", "application/json", false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read_feed(c.body, c.content_type, "f");
    EXPECT_EQ(outcome.ok, c.ok) << c.body << " as " << c.content_type;
    if (!c.ok) {
      EXPECT_TRUE(outcome.error.starts_with(kUnparsableJsonFeed)) << outcome.error;
    }
  }
}

TEST(JsonFeedRepair, OneBadValueDoesNotRefuseTheFeed) {
  const struct {
    std::string items;
    std::string extra;  // top-level members before "items"
    std::vector<std::string> titles;
  } cases[] = {
      // Numbers too large for a double, in members nobody reads and in one that is read.
      {R"({"id":"1","title":"A","x":1e400},{"id":"2","title":"B","y":[-1E+999,2]})",
       R"("x":1e400,"z":)" + std::string(400, '9') + ",",
       {"A", "B"}},
      {R"({"id":"1","title":1e400})", "", {"Untitled"}},
      {R"({"id":1e400,"title":"no id"},{"id":"2","title":"B"})", "", {"B"}},
      // Lone surrogates become U+FFFD; a pair stays the character it writes.
      {R"({"id":"1","title":"a\ud800b"},{"id":"2","title":"\udc00"},)"
       R"({"id":"3","title":"\uD83D\uDE00 \ud83d"},{"id":"4","title":"\ud800\u0041"})",
       "",
       {"a\uFFFDb", "\uFFFD", "\U0001F600 \uFFFD", "\uFFFDA"}},
      // Control characters left raw in a string.
      {"{\"id\":\"1\",\"title\":\"line\tone\nand two\"}", "", {"line\tone\nand two"}},
      // What only looks like a bad value inside a string stays as written.
      {R"({"id":"1","title":"1e400 \\ud800"})", "", {"1e400 \\ud800"}},
      // Underflow reads as a number the parser takes; nothing to mend.
      {R"({"id":"1","title":"A","x":1e-400})", "", {"A"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = read_feed(json_feed(c.items, c.extra), "application/feed+json", "f");
    ASSERT_TRUE(outcome.ok) << c.items << ": " << outcome.error;
    std::vector<std::string> titles;
    for (const auto& item : OrderedJson::parse(outcome.reply_json()))
      titles.push_back(item["title"]);
    EXPECT_EQ(titles, c.titles) << c.items;
  }
}

TEST(JsonFeedRepair, AFeedThatTrulyFailsIsWordedAsAJsonFeedFailure) {
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "Unable to parse feed as JSON Feed: the body is empty"},
      {R"({"version":"https://jsonfeed.org/version/1.1",)"
       "\n"
       R"("items":[{"id":"1",]})",
       "Unable to parse feed as JSON Feed: the JSON is malformed at line 2, column 20"},
      // Placed in the text as served, also after mending a value before the fault.
      {R"({"version":"https://jsonfeed.org/version/1.1","items":[{"id":"1","x":1e400,]})",
       "Unable to parse feed as JSON Feed: the JSON is malformed at line 1, column 76"},
      {"{\"title\":\"a\nb\",\"x\":1e400,\n]}",
       "Unable to parse feed as JSON Feed: the JSON is malformed at line 3, column 1"},
      {R"({"version":"https://jsonfeed.org/version/1.1","title":"\x"})",
       "Unable to parse feed as JSON Feed: the JSON is malformed at line 1, column 57"},
      {"[1,2]", "Unable to parse feed as JSON Feed: the JSON is not an object"},
      {R"({"version":"https://example.com/api/1","items":[]})",
       "Unable to parse feed as JSON Feed: its version is missing or names no JSON Feed version"},
      {R"({"items":[]})",
       "Unable to parse feed as JSON Feed: its version is missing or names no JSON Feed version"},
  };
  // The type is fixed because the empty body and [1,2] have no leading brace to mark them as JSON.
  // "(read)" equals none of the expected errors, so a body wrongly accepted fails the comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(read_feed(c.body, "application/feed+json", "f").error, c.error) << c.body;
    // The refresh through the item store answers the same.
    EXPECT_EQ(for_each_feed_item(c.body, "application/feed+json", "f", [](FeedItem&) {})
                  .error.value_or("(read)"),
              c.error)
        << c.body;
  }
}

TEST(JsonFeedRepair, MendsOnlyWhatNeedsIt) {
  // Near misses: a complete surrogate pair, 1.5e300, which still fits a double, and an escaped
  // backslash just before the closing quote, which must not be taken as escaping that quote.
  EXPECT_EQ(repaired_json_text(R"({"a":"\ud83d\ude00","b":[1.5e300,-0,2E-5],"c":"\\"})"),
            std::nullopt);
  EXPECT_EQ(repaired_json_text(R"({"a":1e400,"b":"\ud800","c":-1e309})"),
            R"({"a":null,"b":"\ufffd","c":null})");
  // The literal is split because a C++ hex escape takes in every hex digit that follows, and b is
  // one.
  EXPECT_EQ(repaired_json_text("[\"a\x01"
                               "b\"]"),
            R"(["a\u0001b"])");
}

TEST(JsonFeedDetection, RepairsMalformedUtf8AndDecodesADeclaredCharset) {
  // The byte 0xFF occurs nowhere in UTF-8, so it must turn into U+FFFD with its neighbours a and b
  // kept.
  const OrderedJson repaired =
      items_of(json_feed("{\"id\":\"1\",\"title\":\"a\xFF"
                         "b\"}"));
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0]["title"], "a\uFFFDb");
  // 0xE9 is a whole character in ISO-8859-1 but an incomplete sequence in UTF-8, so ignoring the
  // declared charset would show up here as U+FFFD.
  const OrderedJson latin1 = items_of(json_feed("{\"id\":\"1\",\"title\":\"caf\xE9\"}"),
                                      "application/json; charset=iso-8859-1");
  ASSERT_EQ(latin1.size(), 1u);
  EXPECT_EQ(latin1[0]["title"], "caf\u00E9");
}

// What the reader maps from `feed`: each item's JSON with its source id in
// place of the random id, and without the reading time that stands in for a
// missing date.
std::vector<std::string> mapped(const JsonFeed& feed) {
  std::vector<std::string> out;
  ItemIds ids;
  map_json_feed_items(feed, "f", ids, [&out](FeedItem& item) {
    std::string text(item.source_id.value_or("(none)"));
    // Blanked for every item, also where the date was read from the feed, so that runs at
    // different moments give equal text.
    item.pub_date = {};
    append_feed_item_json(text, item);
    // Cuts from the "id" key up to "feedId", which relies on the id being written first. For
    // source id 1 the result starts with 1{"feedId".
    out.push_back(text.substr(0, text.find("\"id\"")) + text.substr(text.find("\"feedId\"")));
  });
  return out;
}

// The document is kept only in the parts the reader uses; what it maps must
// be what a whole document gives, the first items of it when fewer are kept.
TEST(JsonFeedParse, KeepsWhatAWholeDocumentGivesAndNoMore) {
  // Nested this deep, a reader that calls itself once per level could run out of stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Duplicate members catch a filter that keeps the first value or ignores an unusable later one:
  // title "a" followed by title {"x":1} must not come out as "a".
  const std::string cases[] = {
      json_feed(R"({"id":"1","title":"a","authors":[{"name":"x"}]},{"id":"2"},{"id":3})"),
      // A later member of the same name wins, whatever its kind.
      json_feed(R"({"id":"1","title":"a","title":{"x":1}},{"id":{"x":1},"id":"2","url":"u"})"),
      json_feed(R"({"id":"1","title":{"x":1},"title":"b","author":{"name":"n"},"author":[1]})"),
      json_feed(R"({"id":"1"})", R"("items":{"x":1},)"),  // replaced by the later items
      json_feed(R"({"id":"1"})", R"("author":{"name":"feed"},"authors":{"name":"not a list"},)"),
      // The first author with a name, after others and things that are none.
      json_feed(R"({"id":"1","authors":[1,{"name":" "},{"url":"u"},{"name":"B"},{"name":"C"}]})",
                R"("authors":[[],{"name":"F"}],)"),
      json_feed(R"({"id":"1","authors":[],"author":{"name":"A","name":7}})"),
      // Members nobody reads, nested deep, and items that are none.
      json_feed(R"(5,[],{"id":null},{"id":true},{"id":1.5,"x":)" + deep + R"(},"s",{"id":"b"})",
                R"("x":)" + deep + R"(,"title":"t",)"),
      json_feed(R"({"id":"1","content_html":"<p>h","content_text":"t","summary":"s",)"
                R"("date_published":"2024-01-31T23:00:00Z","image":"i","banner_image":"b"})"),
  };
  for (const std::string& text : cases) {
    // Shortened because the deeply nested row is over 400,000 characters long.
    SCOPED_TRACE(text.substr(0, 200));
    const JsonFeed whole{Json::parse(text)};
    const std::vector<std::string> all = mapped(whole);
    const std::optional<JsonFeed> kept = parse_json_feed(text);
    ASSERT_TRUE(kept);
    EXPECT_EQ(mapped(*kept), all);
    EXPECT_EQ(kept->title(), whole.title());
    // A limit must give a prefix of the full list; min keeps the end in range when a document has
    // fewer items. Zero still has to return a feed.
    for (const std::size_t max_items : {0, 1, 2}) {
      const std::optional<JsonFeed> first = parse_json_feed(text, max_items);
      ASSERT_TRUE(first);
      EXPECT_EQ(mapped(*first),
                std::vector(all.begin(), all.begin() + std::min(max_items, all.size())));
    }
  }
}

TEST(JsonFeedParse, AMillionItemsKeepTheFirstWithAnId) {
  std::string items;
  // A million entries without an id must not use up the limit. Of the ids 0 to 599 the first 500
  // are kept, so the last is 499, followed by the brace that opens its JSON. The final {} takes up
  // the trailing comma.
  for (int i = 0; i < 1'000'000; ++i) items += "{},";
  for (int i = 0; i < 600; ++i) items += "{\"id\":\"" + std::to_string(i) + "\"},";
  const std::optional<JsonFeed> feed = parse_json_feed(json_feed(items + "{}"));
  ASSERT_TRUE(feed);
  const std::vector<std::string> kept = mapped(*feed);
  ASSERT_EQ(kept.size(), AnswerLimits{}.max_items);
  EXPECT_TRUE(kept.back().starts_with("499{")) << kept.back();
}

TEST(JsonFeedHead, GivesTitleAndHomePage) {
  const auto feed = parse_json_feed(json_feed("", R"("home_page_url":"https://site/",)"));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->title(), "Feed");
  EXPECT_EQ(feed->home_page(), "https://site/");
  // Without a title the feed still parses and gives an empty text, not the "Untitled" an item
  // would get.
  const auto bare = parse_json_feed(R"({"version":"https://jsonfeed.org/version/1.1","items":[]})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title(), "");
}

}  // namespace
}  // namespace quorvel::feeds
