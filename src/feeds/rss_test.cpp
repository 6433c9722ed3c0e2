/*
 * Checks RSS reading mostly from the outside: an XML string goes through read_feed, the reply is
 * parsed back as key-ordered JSON, and the test compares its fields. The helpers items_of and
 * item_of do that round trip and fail the test on an error reply, so tests about refusals and
 * answer limits call read_feed themselves to see the Outcome. One test skips XML altogether and
 * hands a filled RssItem to map_rss_item. Ids and reading times differ from run to run, so ids are
 * compared only with each other, and a reading time only with clock values taken around the call.
 * No test keeps state for another.
 */
#include "feeds/rss.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "feeds/dates.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::item_of;
using testing::items_of;
using testing::OrderedJson;
using testing::rss;

// One row of the field table: the XML put inside an item, the JSON key to look at, and the value
// that key must have.
struct FieldCase {
  const char* item_xml;  // the children of one <item>
  const char* field;
  // A nullptr here becomes JSON null, which is not equal to an empty string. The table relies on
  // that: a missing link must give "", while a missing description, content or author must give
  // null.
  OrderedJson expected;
};

// Each row is read as a document of its own, so rows can't influence one another and may be added
// in any position. The content prefix is already bound by rss(); a row that uses another prefix
// has to declare it on its own element. The expected "feed-1" is the default feed id of items_of.
TEST(RssMapping, FillsEachFieldByItsRule) {
  // Used after the table, to show that a long description comes through whole.
  const std::string long_text(5000, 'x');
  const FieldCase cases[] = {
      {"<link>http://a/</link>", "title", "Untitled"},
      {"<title> \n\t </title>", "title", "Untitled"},
      {"<title>  Hello  </title>", "title", "Hello"},
      {"<title>\u00A0Hello\u3000</title>", "title", "Hello"},  // Unicode white space too
      {"<title><![CDATA[A & <b>B</b>]]></title>", "title", "A & <b>B</b>"},
      {"<title>A &amp; B &#233; &#x263A; &lt;</title>", "title", "A & B \u00E9 \u263A <"},
      {"<title>a<![CDATA[b]]>c</title>", "title", "abc"},
      {"<title>first</title><title>last</title>", "title", "last"},
      {"<title>first</title><title> </title>", "title", "Untitled"},  // the last counts, even empty
      // Words inside child elements count: as text in a title, as markup in
      // a description.
      {"<title>Café <i>crème</i> au lait</title>", "title", "Café crème au lait"},
      {"<title> <b>A<i>B</i></b><![CDATA[C]]>&amp;<x/>D </title>", "title", "ABC&D"},
      {"<title><b> </b></title>", "title", "Untitled"},
      {"<link><a>http://a/</a></link>", "link", "http://a/"},
      {"<author>me <i>(Me)</i></author>", "author", "me (Me)"},
      {"<description>what exactly <em>is</em> good compression</description>", "description",
       "what exactly <em>is</em> good compression"},
      {"<description>a &lt; b <br/><a href=\"x?a=1&amp;b\">c</a> d</description>", "description",
       "a &lt; b <br/><a href=\"x?a=1&amp;b\">c</a> d"},
      {"<description><![CDATA[<p>x</p>]]><p>y</p></description>", "description",
       "<p>x</p><p>y</p>"},
      {"<content:encoded>before <p>inside</p></content:encoded>", "content",
       "before <p>inside</p>"},
      {"<title>x</title>", "link", ""},
      {"<link> http://example.com/1 </link>", "link", "http://example.com/1"},
      {"<title>x</title>", "description", nullptr},
      {"<description>&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;</description>", "description",
       "<p>Hi &amp; bye</p>"},
      {"<description><![CDATA[<img src=\"a.png\"> text]]></description>", "description",
       "<img src=\"a.png\"> text"},
      {"<description></description>", "description", nullptr},
      {"<title>x</title>", "content", nullptr},
      {"<content:encoded><![CDATA[<p>Full</p>]]></content:encoded>", "content", "<p>Full</p>"},
      {"<c:encoded xmlns:c=\"http://purl.org/rss/1.0/modules/content/\">by prefix</c:encoded>",
       "content", "by prefix"},
      {"<o:encoded xmlns:o=\"http://example.com/other\">other</o:encoded>", "content", nullptr},
      {"<encoded>no namespace</encoded>", "content", nullptr},
      {"<title>x</title>", "author", nullptr},
      {"<author>me@example.com (Me)</author>", "author", "me@example.com (Me)"},
      {"<dc:creator xmlns:dc=\"http://purl.org/dc/elements/1.1/\">Dc</dc:creator>", "author",
       nullptr},
      {"<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>", "pubDate", "2003-06-10T04:00:00Z"},
      {"<pubDate> Tue, 10 Jun 2003 04:00:00 GMT </pubDate>", "pubDateRaw",
       "Tue, 10 Jun 2003 04:00:00 GMT"},
      {"<pubDate>Mon, 01 Jan 2024 10:00:00 +0200</pubDate>", "pubDate", "2024-01-01T08:00:00Z"},
      {"<pubDate>2024-01-01T10:00:00+02:00</pubDate>", "pubDate", "2024-01-01T08:00:00Z"},
      {"<pubDate>2024-01-01T10:00:00+02:00</pubDate>", "pubDateRaw", "2024-01-01T10:00:00+02:00"},
      {"<pubDate>soon</pubDate>", "pubDateRaw", "soon"},
      {"<title>x</title>", "pubDateRaw", nullptr},
      {"<enclosure url=\"http://a/pic.jpg\" type=\"image/jpeg\"/>", "thumbnail",
       "http://a/pic.jpg"},
      {"<enclosure url=\"http://a/pic.png\"/>", "thumbnail", "http://a/pic.png"},
      {"<enclosure url=\"http://a/pic.jpeg\"/>", "thumbnail", "http://a/pic.jpeg"},
      {"<enclosure url=\"http://a/pic.JPG\" type=\"image/jpeg\"/>", "thumbnail", nullptr},
      {"<enclosure url=\"http://a/pic?format=.png\"/>", "thumbnail", "http://a/pic?format=.png"},
      {"<enclosure url=\"http://a/x.jpg.webp\"/>", "thumbnail", "http://a/x.jpg.webp"},
      {"<enclosure url=\"http://a/pic.webp\" type=\"image/webp\"/>", "thumbnail", nullptr},
      {"<enclosure url=\"http://a/ep.mp3\" type=\"audio/mpeg\"/>", "thumbnail", nullptr},
      {"<enclosure url=\"http://a/1.jpg\"/><enclosure url=\"http://a/2.mp3\"/>", "thumbnail",
       nullptr},
      {"<enclosure url=\"http://a/1.mp3\"/><enclosure url=\"http://a/2.png\"/>", "thumbnail",
       "http://a/2.png"},
      {"<enclosure type=\"image/jpeg\"/>", "thumbnail", nullptr},
      {"<description><![CDATA[<img src=\"http://a/in.jpg\">]]></description>", "thumbnail",
       nullptr},
      {"<media:thumbnail xmlns:media=\"http://search.yahoo.com/mrss/\" url=\"http://a/t.jpg\"/>",
       "thumbnail", nullptr},
      {"<title>x</title>", "read", false},
      {"<title>x</title>", "feedId", "feed-1"},
  };
  for (const FieldCase& c : cases) {
    // The reply is held as const, so the lookup below can't insert a missing key. A row's field
    // must therefore be a key the reply really writes, and a row expecting null needs the key to
    // be present with a null value.
    const OrderedJson item = item_of(rss(std::string("<item>") + c.item_xml + "</item>"));
    EXPECT_EQ(item[c.field], c.expected) << c.field << " of " << c.item_xml;
  }
  const OrderedJson item =
      item_of(rss("<item><description>" + long_text + "</description></item>"));
  EXPECT_EQ(item["description"], long_text);
}

// An item with nothing but a title must still write every key, with null or a default where it has
// no value. The order can be checked because ordered_json keeps keys as they stand in the text;
// the plain nlohmann json type would sort them and hide a change of order.
TEST(RssMapping, WritesTheElevenKeysInOrder) {
  const OrderedJson item = item_of(rss("<item><title>t</title></item>"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "feedId", "title", "link", "description", "content",
                                      "author", "pubDate", "pubDateRaw", "thumbnail", "read"}));
}

// Two ways to have no usable date, no date element at all and a pubDate that can't be parsed, must
// both give the time of reading. The clock is read before and after the call, and the item's date
// must fall between the two.
TEST(RssMapping, DatesItemsWithoutAReadableDateNow) {
  const std::string before = format_utc(now_utc());
  const OrderedJson items =
      items_of(rss("<item><guid>1</guid><description>only this</description></item>"
                   "<item><pubDate>the day after tomorrow</pubDate></item>"));
  const std::string after = format_utc(now_utc());
  // Stops the test here if the count is wrong, since the checks below index items[0] and items[1]
  // directly.
  ASSERT_EQ(items.size(), 2u);
  for (const OrderedJson& item : items) {
    const std::string date = item["pubDate"];
    // The first 19 characters run from the year to the seconds, as in "2024-01-01T08:00:00",
    // leaving out any fraction and the final Z. With fixed-width parts from largest to smallest,
    // comparing the strings gives the order in time.
    EXPECT_GE(date.substr(0, 19), before.substr(0, 19));
    EXPECT_LE(date.substr(0, 19), after.substr(0, 19));
    EXPECT_EQ(date.back(), 'Z');
  }
  EXPECT_EQ(items[0]["title"], "Untitled");
  EXPECT_EQ(items[0]["link"], "");
  EXPECT_EQ(items[0]["description"], "only this");
  EXPECT_EQ(items[0]["pubDateRaw"], nullptr);
  // The unreadable text is still handed on as written, although pubDate itself fell back to the
  // reading time.
  EXPECT_EQ(items[1]["pubDateRaw"], "the day after tomorrow");
}

// Two results are checked per row: the date in UTC, and the raw text, which must come from the
// same element that gave the date. For example, 10:20:00 +0100 becomes 09:20:00Z while the raw
// text keeps its offset. When no element is readable the raw text is that of pubDate, so "soon"
// wins over "later".
TEST(RssMapping, DatesByPubDateElseByDublinCoreAndKeepsTheTextUsed) {
  const struct {
    std::string item_xml;
    OrderedJson pub_date;  // nullptr: the time of reading
    OrderedJson raw;
  } cases[] = {
      {"<dc:date>2009-12-15T10:20:00Z</dc:date>", "2009-12-15T10:20:00Z", "2009-12-15T10:20:00Z"},
      {"<dc:date>2009-12-15</dc:date>", "2009-12-15T00:00:00Z", "2009-12-15"},
      {"<dc:date>Tue, 15 Dec 2009 10:20:00 +0100</dc:date>", "2009-12-15T09:20:00Z",
       "Tue, 15 Dec 2009 10:20:00 +0100"},
      {"<dcterms:modified>2010-01-02T00:00:00Z</dcterms:modified>", "2010-01-02T00:00:00Z",
       "2010-01-02T00:00:00Z"},
      {"<dcterms:created>2008-05-06</dcterms:created>", "2008-05-06T00:00:00Z", "2008-05-06"},
      // pubDate first, then dc:date, dcterms:modified, dcterms:created, whatever the order written.
      {"<dc:date>2009-12-15</dc:date><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>",
       "2003-06-10T04:00:00Z", "Tue, 10 Jun 2003 04:00:00 GMT"},
      {"<dcterms:created>2008-05-06</dcterms:created><dcterms:modified>2010-01-02</"
       "dcterms:modified><dc:date>2009-12-15</dc:date>",
       "2009-12-15T00:00:00Z", "2009-12-15"},
      {"<dcterms:created>2008-05-06</dcterms:created><dcterms:modified>2010-01-02</"
       "dcterms:modified>",
       "2010-01-02T00:00:00Z", "2010-01-02"},
      // An unreadable pubDate does not hide a readable dc:date.
      {"<pubDate>soon</pubDate><dc:date>2009-12-15</dc:date>", "2009-12-15T00:00:00Z",
       "2009-12-15"},
      {"<pubDate>soon</pubDate><dc:date>later</dc:date>", nullptr, "soon"},
      // The Dublin Core elements by another prefix, and not by a prefix bound elsewhere.
      {"<d:date xmlns:d=\"http://purl.org/dc/elements/1.1/\">2009-12-15</d:date>",
       "2009-12-15T00:00:00Z", "2009-12-15"},
      {"<t:created xmlns:t=\"http://purl.org/dc/terms/\">2008-05-06</t:created>",
       "2008-05-06T00:00:00Z", "2008-05-06"},
      {"<x:date xmlns:x=\"urn:other\">2009-12-15</x:date>", nullptr, nullptr},
      {"<date>2009-12-15</date>", nullptr, nullptr},
  };
  // rss() binds only the content prefix, so this root declares dc and dcterms for the rows.
  // Without these declarations the prefixed dates would belong to no namespace.
  const std::string rss_with_dublin_core =
      "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\"><channel>";
  for (const auto& c : cases) {
    // Taken anew for each row, so a fallback date is measured against the moment just before its
    // own reading.
    const std::string before = format_utc(now_utc());
    const OrderedJson item =
        item_of(rss_with_dublin_core + "<item>" + c.item_xml + "</item></channel></rss>");
    EXPECT_EQ(item["pubDateRaw"], c.raw) << c.item_xml;
    // A null expectation stands for the reading time, which can't be written down in advance, so
    // the date only has to be no earlier than the clock before the call.
    if (c.pub_date.is_null()) {
      EXPECT_GE(item["pubDate"].get<std::string>().substr(0, 19), before.substr(0, 19))
          << c.item_xml;
    } else {
      EXPECT_EQ(item["pubDate"], c.pub_date) << c.item_xml;
    }
  }
  // RSS 1.0 dates its items by dc:date.
  const OrderedJson rdf = item_of(
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<channel rdf:about=\"x\"><title>C</title></channel><item rdf:about=\"i\"><title>Old "
      "story</title><dc:date>2009-12-15T10:20:00+09:00</dc:date></item></rdf:RDF>");
  // 10:20 at nine hours ahead of UTC is 01:20 UTC on the same day.
  EXPECT_EQ(rdf["pubDate"], "2009-12-15T01:20:00Z");
}

// The image between the items has a title as well; it must neither become an item nor disturb the
// numbering.
TEST(RssDocuments, GiveEveryItemInDocumentOrder) {
  const OrderedJson items =
      items_of(rss("<item><title>1</title></item><image><title>not an item</title></image>"
                   "<item><title>2</title></item><item><title>3</title></item>"));
  ASSERT_EQ(items.size(), 3u);
  // A set drops duplicates, so three entries at the end prove that the three ids differ.
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]["title"], std::to_string(i + 1));
    ids.insert(items[i]["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 3u);
}

// The li inside the channel only refers to an item by its address and must not be counted: one
// reference and two item elements give two items.
TEST(RssDocuments, ReadRss1ItemsBesideTheChannel) {
  const OrderedJson items = items_of(R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
  <channel rdf:about="http://example.com/"><title>C</title>
    <items><rdf:Seq><rdf:li resource="http://example.com/1"/></rdf:Seq></items></channel>
  <item rdf:about="http://example.com/1"><title>One</title><link>http://example.com/1</link></item>
  <item rdf:about="http://example.com/2"><title>Two</title></item>
</rdf:RDF>)");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["title"], "One");
  EXPECT_EQ(items[0]["link"], "http://example.com/1");
  EXPECT_EQ(items[1]["title"], "Two");
}

// An empty channel is a valid feed with nothing in it, so the answer is an empty list and not an
// error. A document with no channel at all is refused instead.
TEST(RssDocuments, AChannelWithoutItemsGivesAnEmptyList) {
  EXPECT_EQ(items_of(rss("")), OrderedJson::array());
  EXPECT_EQ(items_of("<rss version=\"0.91\"><channel/></rss>"), OrderedJson::array());
}

TEST(RssDocuments, EveryItemCarriesTheCallsFeedIdEvenEmpty) {
  // The second argument is the content type and the third the feed id, which here replaces the
  // default "feed-1" with an empty one.
  const OrderedJson items = items_of(rss("<item/><item/>"), "", "");
  ASSERT_EQ(items.size(), 2u);
  for (const OrderedJson& item : items) EXPECT_EQ(item["feedId"], "");
}

// The item carries a readable pubDate on purpose: without one, both readings would use the clock
// and their dates could differ.
TEST(RssDocuments, TwoReadingsGiveTheSameItemsWithNewIds) {
  const std::string feed =
      rss("<item><title>A</title><link>http://a/</link><pubDate>Tue, 10 Jun 2003 04:00:00 "
          "GMT</pubDate></item>");
  const OrderedJson first = item_of(feed);
  const OrderedJson second = item_of(feed);
  EXPECT_EQ(first["title"], second["title"]);
  EXPECT_EQ(first["link"], second["link"]);
  EXPECT_EQ(first["pubDate"], second["pubDate"]);
  EXPECT_NE(first["id"], second["id"]);
}

// The bodies cover no text, blank text, a web page, XML that breaks off, RSS without a channel,
// and another XML format. The one that breaks off has already opened an item, yet it must give the
// error and no partial list.
TEST(RssDocuments, WhatIsNotAFeedIsRefused) {
  for (const char* body : {
           "",
           "   ",
           "<!DOCTYPE html><html><head><title>Not Found</title></head><body>404</body></html>",
           "<rss version=\"2.0\"><channel><item><title>cut short",
           "<rss version=\"2.0\"><item><title>no channel</title></item></rss>",
           "<opml version=\"1.0\"><body/></opml>",
       }) {
    const Outcome outcome = read_feed(body, "", "f");
    EXPECT_FALSE(outcome.ok) << body;
    EXPECT_EQ(outcome.error, "Unable to parse feed as RSS or Atom") << body;
  }
  // A JSON body is judged as a JSON Feed, and its failure says so.
  EXPECT_EQ(read_feed("{\"items\": []}", "", "f").error,
            "Unable to parse feed as JSON Feed: its version is missing or names no JSON Feed "
            "version");
}

// The two bodies share the same declaration but hold different bytes for the same letter: C3 A9 is
// é in UTF-8, and E9 alone is é in ISO-8859-1. If the declaration were applied to the first body,
// its two bytes would turn into two separate characters.
TEST(RssDocuments, TheServersCharsetWinsOverTheDeclarationWhichServesWithoutOne) {
  const std::string declared_latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item><title>";
  // Decoded once by the server's charset; the parser does not decode again.
  const OrderedJson utf8 =
      testing::items_of(declared_latin1 + "caf\xC3\xA9</title></item></channel></rss>",
                        "application/rss+xml; charset=utf-8");
  EXPECT_EQ(utf8[0]["title"], "caf\u00E9");
  // Without a charset from the server the declaration names the encoding.
  const OrderedJson latin1 =
      testing::items_of(declared_latin1 + "caf\xE9</title></item></channel></rss>", "text/xml");
  EXPECT_EQ(latin1[0]["title"], "caf\u00E9");
}

TEST(RssDocuments, AnswerWithTheFirstItemsInDocumentOrder) {
  std::string items;
  for (int i = 1; i <= 1000; ++i) items += "<item><title>" + std::to_string(i) + "</title></item>";
  // The limit of 500 is half of the 1000 items, so the reply must end with the item titled 500,
  // and the rest are left out without an error.
  const Outcome outcome = read_feed(rss(items), "", "f", AnswerLimits{500, 1 << 20});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const OrderedJson list = OrderedJson::parse(outcome.reply_json());
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front()["title"], "1");
  EXPECT_EQ(list.back()["title"], "500");
  // A million empty items still give a short answer.
  std::string empty_items;
  // Each element is 7 characters, so the items alone make about 7 MB of input.
  for (int i = 0; i < 1'000'000; ++i) empty_items += "<item/>";
  const Outcome million = read_feed(rss(empty_items), "", "f");
  ASSERT_TRUE(million.ok) << million.error;
  // A reference and not a copy, because the capacity checked below has to be that of the reply's
  // own buffer; a copy could be allocated with a different one.
  const std::string& written = std::get<JsonText>(million.result).text;
  EXPECT_EQ(OrderedJson::parse(written).size(), AnswerLimits{}.max_items);
  // Capacity also counts memory reserved but not filled, so this fails if the buffer grew with the
  // input and was cut down afterwards.
  EXPECT_LT(written.capacity(), 1u << 20);
}

// RssItem holds views, not strings. The literals assigned here last for the whole program, so the
// views stay valid in the mapped item too.
TEST(MapRssItem, UsesTheItemAsRead) {
  ItemIds ids;
  RssItem item;
  item.title = "T";
  item.pub_date = "Tue, 10 Jun 2003 04:00:00 GMT";
  item.enclosure_url = "http://a/b.png";
  const FeedItem mapped = map_rss_item(item, "f", ids);
  EXPECT_EQ(mapped.title, "T");
  // No link was set, and an absent link maps to an empty string.
  EXPECT_EQ(mapped.link, "");
  EXPECT_EQ(format_utc(mapped.pub_date), "2003-06-10T04:00:00Z");
  // std::get throws if the raw date holds another alternative, so this also checks that the text
  // was kept as a view.
  EXPECT_EQ(std::get<std::string_view>(mapped.pub_date_raw), "Tue, 10 Jun 2003 04:00:00 GMT");
  EXPECT_EQ(mapped.thumbnail, "http://a/b.png");
  EXPECT_FALSE(mapped.read);
}

}  // namespace
}  // namespace quorvel::feeds
