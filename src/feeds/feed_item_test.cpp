/*
 * Checks the item id generator, the JSON writer with its limits, and the cutting of long texts.
 * The earlier tests build items by hand from one sample and compare the JSON they produce, while
 * the later ones send whole documents through read_feed and for_each_feed_item, so that bounding
 * is seen where the readers apply it. Item texts are views, so each test keeps the strings behind
 * them alive until the JSON is written or the callback returns.
 */
#include "feeds/feed_item.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "feeds/feed_reader.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

// The pool holds the bytes of 64 ids, so 2000 ids from one object also cover many refills, where
// stale bytes would show up as repeats.
TEST(NewItemId, IsARandomVersion4Uuid) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  ItemIds ids;
  for (int i = 0; i < 2000; ++i) {
    const ItemId id = ids.next();
    // An ItemId has no terminating zero, so its length must be passed along.
    const std::string text(id.data(), id.size());
    ASSERT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  // These go into the same set, so they must differ from the pooled ids as well as from each
  // other: 2000 + 100 = 2100.
  for (int i = 0; i < 100; ++i) seen.insert(new_item_id());
  EXPECT_EQ(seen.size(), 2100u);
  EXPECT_TRUE(std::regex_match(new_item_id(), form));
}

// The views point at string literals, which last for the whole program, so the item can be
// returned and copied freely. The id is copied in because ItemId owns its 36 characters. The
// optional fields stay unset for tests that expect null.
FeedItem sample_item() {
  FeedItem item;
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  std::copy(id.begin(), id.end(), item.id.begin());
  item.feed_id = "feed-1";
  item.title = "Title";
  item.link = "http://example.com/1";
  item.pub_date = DateTime{1'055'217'600, 0, 0};
  return item;
}

// Comparing the entire text pins key order and spacing, and shows that dated and source_id stay
// out of the JSON.
TEST(FeedItemsJson, WritesElevenKeysInOrderWithNullForAbsentValues) {
  const std::vector<FeedItem> items = {sample_item()};
  EXPECT_EQ(
      feed_items_json(items),
      R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","feedId":"feed-1","title":"Title",)"
      R"("link":"http://example.com/1","description":null,"content":null,"author":null,)"
      R"("pubDate":"2003-06-10T04:00:00Z","pubDateRaw":null,"thumbnail":null,"read":false}])");
  EXPECT_EQ(feed_items_json({}), "[]");
}

TEST(FeedItemsJson, PassesTextsOnUnchangedButEscaped) {
  FeedItem item = sample_item();
  const std::string markup = "<p class=\"x\">caf\u00E9 \u2028 \U0001F600</p>\n\t\\ \x01";
  item.description = markup;
  // Present but empty, so it must come out as "" and not as null.
  item.content = "";
  item.author = "A. Writer";
  item.pub_date_raw = std::string_view("Tue, 10 Jun 2003 04:00:00 GMT");
  item.thumbnail = "http://example.com/a.jpg";
  // 5,000,000 nanoseconds are 5 ms, written as the fraction ".005".
  item.pub_date.nanos = 5'000'000;
  // Two copies, so that the expected text can run on through the separator "},{".
  const std::string json = feed_items_json({item, item});
  EXPECT_NE(
      json.find(
          R"("description":"<p class=\"x\">caf)"
          "\u00E9 \u2028 \U0001F600"
          R"(</p>\n\t\\ \u0001","content":"","author":"A. Writer",)"
          R"("pubDate":"2003-06-10T04:00:00.005Z","pubDateRaw":"Tue, 10 Jun 2003 04:00:00 GMT",)"
          R"("thumbnail":"http://example.com/a.jpg","read":false},{)"),
      std::string::npos)
      << json;
}

TEST(FeedItemsJson, ReplacesBytesThatAreNotUtf8) {
  FeedItem item = sample_item();
  // Each malformed byte is replaced separately: three marks for ED A0 80, then z, then one for FF.
  // The z also ends the hex escape before it; a letter from a to f there would be read as part of
  // the number.
  item.title = "a\xED\xA0\x80z\xFF";  // what a reference to a surrogate decodes to
  const std::string json = feed_items_json({item});
  EXPECT_NE(json.find("\"title\":\"a\uFFFD\uFFFD\uFFFDz\uFFFD\""), std::string::npos) << json;
}

// The number of `items` that a list within `limits` keeps; the text must be
// a JSON array within the byte limit.
std::size_t kept(const std::vector<FeedItem>& items, AnswerLimits limits) {
  // The expected size only guides allocation, so 0 does not affect what fits.
  FeedItemsJson json(0, limits);
  for (const FeedItem& item : items) {
    // A refusal completes the list, so nothing may be added after it.
    if (!json.add(item)) break;
  }
  const std::string text = std::move(json).finish();
  EXPECT_LE(text.size(), limits.max_bytes);
  // With exceptions off, bad JSON gives a value that is no array, and the next check reports it
  // together with the text.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  EXPECT_TRUE(list.is_array()) << text;
  return list.size();
}

TEST(FeedItemsJson, KeepsTheFirstItemsThatFitTheLimits) {
  const FeedItem plain = sample_item();
  const std::vector<FeedItem> five(5, plain);
  // Measured from real output, so brackets and commas are included and the limit is exact to the
  // byte.
  const std::size_t three_bytes = feed_items_json({plain, plain, plain}).size();
  // Large enough never to decide a case, whether used as the count or as the byte limit.
  constexpr std::size_t kAny = 1 << 20;
  // Escapes grow a text up to six times; malformed bytes become three.
  FeedItem controls = sample_item();
  const std::string control_text(100, '\x01');
  controls.description = control_text;
  FeedItem malformed = sample_item();
  // 50 malformed bytes become 150 when repaired, the same length as the 150 plain characters
  // below, so repaired_bytes is exactly what this item needs.
  const std::string malformed_text(50, '\xFF');
  malformed.title = malformed_text;
  FeedItem same_size_when_repaired = sample_item();
  const std::string repaired_size_text(150, 'x');
  same_size_when_repaired.title = repaired_size_text;
  const std::size_t repaired_bytes = feed_items_json({same_size_when_repaired}).size();

  // In the 600 byte case a plain item takes 238 bytes, so two of them would fit. The control item
  // between them grows from 100 text bytes to 600 by escaping and is refused, which leaves one.
  const struct {
    const char* name;
    std::vector<FeedItem> items;
    AnswerLimits limits;
    std::size_t expected;
  } cases[] = {
      {"all within both", five, {5, kAny}, 5},
      {"count", five, {2, kAny}, 2},
      {"count of none", five, {0, kAny}, 0},
      {"bytes, exactly three", five, {kAny, three_bytes}, 3},
      {"bytes, one short of three", five, {kAny, three_bytes - 1}, 2},
      {"escaped text counts as written", {controls, plain}, {kAny, 300}, 0},
      {"an item too large ends the list", {plain, controls, plain}, {kAny, 600}, 1},
      {"repaired text counts as written", {malformed}, {kAny, repaired_bytes - 1}, 0},
      {"repaired text that fits", {malformed}, {kAny, repaired_bytes}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.items, c.limits), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvel::feeds

namespace quorvel::feeds {
namespace {

// A text of `bytes` bytes whose characters straddle every odd offset: "ab"
// then "é" (two bytes) over and over, so that a cut at an odd length would
// end inside a character.
std::string straddling_text(std::size_t bytes) {
  // The length is always even: an even request is met exactly, an odd one is exceeded by one byte.
  std::string text = "ab";
  while (text.size() < bytes) text += "\u00e9";
  return text;
}

TEST(ItemTextBounds, CutEveryFormatsLongTextsAtACharacterAndSayTheyWereCut) {
  const std::string body = straddling_text(kMaxItemBodyBytes + 4096);
  const std::string line = straddling_text(kMaxItemLineBytes + 4096);
  // The 18 byte prefix alone puts this address over its bound.
  const std::string address = "https://a.example/" + std::string(kMaxItemAddressBytes, 'x');
  const struct {
    const char* format;
    std::string document;
  } feeds[] = {
      {"RSS",
       testing::rss("<item><title>" + line + "</title><link>" + address + "</link><description>" +
                    body + "</description><content:encoded>" + body + "</content:encoded><author>" +
                    line + "</author><pubDate>" + line + "</pubDate></item>")},
      {"Atom",
       testing::atom("<entry><title>" + line + "</title><link href=\"" + address + "\"/><summary>" +
                     body + "</summary><content>" + body + "</content><author><name>" + line +
                     "</name></author><updated>" + line + "</updated></entry>")},
      {"JSON Feed",
       R"({"version":"https://jsonfeed.org/version/1.1","items":[{"id":"1","title":")" + line +
           R"(","url":")" + address + R"(","summary":")" + body + R"(","content_html":")" + body +
           R"(","authors":[{"name":")" + line + R"("}],"date_published":")" + line + R"("}]})"},
  };
  // An ASSERT here leaves only this lambda, so the remaining fields are still checked.
  const auto check = [](const std::string& text, const std::string& whole, std::size_t bound,
                        const std::string& where) {
    EXPECT_LE(text.size(), bound) << where;
    // A cut may give up a few bytes to reach a character boundary, but no more. With an even
    // bound, the 3 byte mark leaves an odd length, which falls inside an "é", so one further byte
    // has to go.
    EXPECT_GE(text.size(), bound - 4) << where;
    ASSERT_TRUE(text.ends_with(kCutMark)) << where;
    const std::string kept = text.substr(0, text.size() - kCutMark.size());
    EXPECT_TRUE(whole.starts_with(kept)) << where << ": not a beginning of the text";
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << where << ": cut inside a character";
  };
  for (const auto& feed : feeds) {
    // The answer and each item the store is handed.
    const Outcome outcome = read_feed(feed.document, "", "f");
    ASSERT_TRUE(outcome.ok) << feed.format << ": " << outcome.error;
    const nlohmann::json items = nlohmann::json::parse(outcome.reply_json());
    ASSERT_EQ(items.size(), 1u) << feed.format;
    std::vector<nlohmann::json> handed;
    // The item's texts end with the callback, so it is turned into JSON inside it.
    const FeedReading reading = for_each_feed_item(feed.document, "", "f", [&](FeedItem& item) {
      handed.push_back(nlohmann::json::parse([&] {
        std::string json;
        append_feed_item_json(json, item);
        return json;
      }()));
      EXPECT_FALSE(item.dated) << feed.format << ": the date text is no date";
    });
    ASSERT_FALSE(reading.error) << *reading.error;
    ASSERT_EQ(handed.size(), 1u);
    for (const nlohmann::json& item : {items[0], handed[0]}) {
      const std::string where = std::string(feed.format) + " ";
      check(item["description"], body, kMaxItemBodyBytes, where + "description");
      check(item["content"], body, kMaxItemBodyBytes, where + "content");
      check(item["title"], line, kMaxItemLineBytes, where + "title");
      check(item["author"], line, kMaxItemLineBytes, where + "author");
      check(item["pubDateRaw"], line, kMaxItemLineBytes, where + "pubDateRaw");
      EXPECT_EQ(item["link"], "") << where << "a cut address would lead elsewhere";
    }
  }
}

TEST(ItemTextBounds, HoldAlsoWhenBytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Each 0xFF is written as U+FFFD, three bytes.
  const std::string bytes(kMaxItemBodyBytes / 2, '\xFF');
  const nlohmann::json item = nlohmann::json::parse(
      read_feed(testing::rss("<item><description>" + bytes + "</description></item>"),
                "text/xml; charset=utf-8", "f")
          .reply_json())[0];
  const std::string description = item["description"];
  EXPECT_LE(description.size(), kMaxItemBodyBytes);
  EXPECT_TRUE(description.starts_with("\uFFFD\uFFFD"));
  EXPECT_TRUE(description.ends_with(kCutMark));
}

TEST(ItemTextBounds, LeaveTextsWithinTheBoundWholeAndKeepLongIdentifiersApart) {
  // Exactly at the bound, the longest text that must stay whole.
  const std::string body = straddling_text(kMaxItemBodyBytes);
  const nlohmann::json item = nlohmann::json::parse(
      read_feed(testing::rss("<item><description>" + body + "</description></item>"), "", "f")
          .reply_json())[0];
  EXPECT_EQ(item["description"], body);

  // Two guids longer than the bound that differ only at their end stay two items.
  const std::string guid(kMaxItemSourceIdBytes * 4, 'g');
  // Owned copies, because source_id is a view that is valid only during the callback.
  std::vector<std::string> ids;
  (void)for_each_feed_item(testing::rss("<item><guid>" + guid + "1</guid></item><item><guid>" +
                                        guid + "2</guid></item>"),
                           "", "f",
                           [&](FeedItem& item) { ids.emplace_back(item.source_id.value_or("")); });
  ASSERT_EQ(ids.size(), 2u);
  // The guids share their first 8192 bytes, four times the bound, so plain truncation would make
  // them equal; the hash of the whole keeps them apart.
  EXPECT_NE(ids[0], ids[1]);
  for (const std::string& id : ids) EXPECT_LE(id.size(), kMaxItemSourceIdBytes);
}

}  // namespace
}  // namespace quorvel::feeds
