#include "feeds/json_feed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "feeds/feed_reader.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::items_of;
using testing::OrderedJson;

// A JSON Feed 1.1 document with `items` (a JSON array's inside) and extra
// top-level members.
std::string json_feed(std::string_view items, std::string_view extra = "") {
  return std::string(R"({"version":"https://jsonfeed.org/version/1.1","title":"Feed",)") +
         std::string(extra) + R"("items":[)" + std::string(items) + "]}";
}

struct FieldCase {
  const char* item;  // one item object
  const char* field;
  OrderedJson expected;
};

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
      {R"({"id":"1","image":"https://a/i.png","banner_image":"https://a/b.png"})", "thumbnail",
       "https://a/i.png"},
      {R"({"id":"1","banner_image":"https://a/b.png"})", "thumbnail", "https://a/b.png"},
      {R"({"id":"1"})", "thumbnail", nullptr},
      {R"({"id":"1"})", "read", false},
  };
  for (const FieldCase& c : cases) {
    const OrderedJson items =
        items_of(json_feed(c.item, R"("authors":[{"name":"Feed Author"}],)"), "", "feed-7");
    ASSERT_EQ(items.size(), 1u) << c.item;
    EXPECT_EQ(items[0][c.field], c.expected) << c.item << " -> " << c.field;
    EXPECT_EQ(items[0]["feedId"], "feed-7");
  }
}

TEST(JsonFeedMapping, KeepsItemsWithAnIdInOrderAndSkipsTheRest) {
  const OrderedJson items =
      items_of(json_feed(R"({"id":"a","title":"A"},{"title":"no id"},{"id":7,"title":"number"},)"
                         R"({"id":null,"title":"null id"},"not an item",{"id":"b","title":"B"})"));
  std::vector<std::string> titles;
  for (const auto& item : items) titles.push_back(item["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "number", "B"}));
  EXPECT_EQ(items[0]["id"].get<std::string>().size(), 36u);  // a fresh v4 id, as for RSS
}

TEST(JsonFeedMapping, GivesTheEntryIdToTheItemStore) {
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
      EXPECT_EQ(outcome.error, kUnparsableFeed);
    }
  }
}

TEST(JsonFeedDetection, RepairsMalformedUtf8AndDecodesADeclaredCharset) {
  const OrderedJson repaired =
      items_of(json_feed("{\"id\":\"1\",\"title\":\"a\xFF"
                         "b\"}"));
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0]["title"], "a\uFFFDb");
  const OrderedJson latin1 = items_of(json_feed("{\"id\":\"1\",\"title\":\"caf\xE9\"}"),
                                      "application/json; charset=iso-8859-1");
  ASSERT_EQ(latin1.size(), 1u);
  EXPECT_EQ(latin1[0]["title"], "caf\u00E9");
}

TEST(JsonFeedHead, GivesTitleAndHomePage) {
  const auto feed = parse_json_feed(json_feed("", R"("home_page_url":"https://site/",)"));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->title(), "Feed");
  EXPECT_EQ(feed->home_page(), "https://site/");
  const auto bare = parse_json_feed(R"({"version":"https://jsonfeed.org/version/1.1","items":[]})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title(), "");
}

}  // namespace
}  // namespace quorvel::feeds
