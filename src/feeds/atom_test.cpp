/*
 * Checks what an Atom feed becomes, mostly from XML text through to the item's JSON. A table of
 * small entries pins each output field, including its fallbacks and the difference between an
 * empty value and none. Further tests cover the order of entries, namespace prefixes and elements
 * from other vocabularies. One test calls map_atom_entry on an entry built by hand, and the last
 * bounds the date given to an undated entry by clock readings before and after.
 */
#include "feeds/atom.hpp"

#include <gtest/gtest.h>

#include <string>

#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::atom;
using testing::item_of;
using testing::items_of;
using testing::OrderedJson;

// One entry and one expected field. To check two fields of the same XML, the table repeats the XML
// in two rows, so a failure names the field at fault.
struct FieldCase {
  const char* entry_xml;  // the children of one <entry>
  // The key in the item's JSON, such as "pubDateRaw".
  const char* field;
  // nullptr stands for JSON null, a value the entry does not have, while "" is a value that is
  // present but empty.
  OrderedJson expected;
};

TEST(AtomMapping, FillsEachFieldByItsRule) {
  // Escapes are undone once: "&amp;amp;" in an html title becomes "&amp;amp;" less one level, that
  // is "&amp;", while an xhtml title keeps its "&amp;" because its markup is copied. Dates come in
  // pairs: 23:00 on 31 January at -05:00 is 04:00 on 1 February in pubDate, which is in UTC, but
  // stays 23:00-05:00 in pubDateRaw. "Z" is written as "+00:00" in the raw form.
  const FieldCase cases[] = {
      {"<id>urn:1</id>", "title", ""},
      {"<title>Plain &amp; simple</title>", "title", "Plain & simple"},
      {"<title>  kept as written </title>", "title", "  kept as written "},
      {"<title type=\"html\">&lt;b&gt;Bold&lt;/b&gt; &amp;amp;</title>", "title",
       "<b>Bold</b> &amp;"},
      {"<title type=\"html\"><![CDATA[<i>It</i>]]></title>", "title", "<i>It</i>"},
      {"<title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">An <b>XHTML</b> "
       "&amp; title</div></title>",
       "title", "An <b>XHTML</b> &amp; title"},
      {"<title>first</title><title>last</title>", "title", "last"},
      {"<id>urn:1</id>", "link", ""},
      {"<link rel=\"self\" href=\"http://a/self\"/><link rel=\"alternate\" href=\"http://a/alt\"/>",
       "link", "http://a/self"},
      {"<link rel=\"alternate\"/><link href=\"http://a/2\"/>", "link", ""},
      {"<link href=\"/relative/path\"/>", "link", "/relative/path"},
      {"<id>urn:1</id>", "thumbnail", nullptr},
      {"<link href=\"http://a/page\"/><link type=\"image/png\" href=\"http://a/p.png\"/>",
       "thumbnail", "http://a/p.png"},
      {"<link href=\"http://a/page\"/><link type=\"image/png\" href=\"http://a/p.png\"/>", "link",
       "http://a/page"},
      {"<link type=\"image/jpeg\" href=\"http://a/only.jpg\"/>", "thumbnail", "http://a/only.jpg"},
      {"<link type=\"image/jpeg\" href=\"http://a/only.jpg\"/>", "link", "http://a/only.jpg"},
      {"<link type=\"IMAGE/PNG\" href=\"http://a/p.png\"/>", "thumbnail", nullptr},
      {"<link type=\"image\" href=\"http://a/p.png\"/>", "thumbnail", nullptr},
      {"<link type=\"text/html\" href=\"http://a/p.png\"/>", "thumbnail", nullptr},
      {"<link type=\"image/gif\" href=\"http://a/1.gif\"/><link type=\"image/png\" "
       "href=\"http://a/2\"/>",
       "thumbnail", "http://a/1.gif"},
      {"<summary>S</summary><content>C</content>", "description", "S"},
      {"<summary>S</summary><content>C</content>", "content", "C"},
      {"<content type=\"html\">&lt;p&gt;C&lt;/p&gt;</content>", "description", "<p>C</p>"},
      {"<content type=\"html\">&lt;p&gt;C&lt;/p&gt;</content>", "content", "<p>C</p>"},
      {"<id>urn:1</id>", "description", nullptr},
      {"<id>urn:1</id>", "content", nullptr},
      {"<summary></summary><content>C</content>", "description", ""},
      {"<content src=\"http://a/full\" type=\"text/html\"/>", "content", nullptr},
      {"<content src=\"http://a/full\" type=\"text/html\"/>", "description", nullptr},
      {"<summary>S</summary><content src=\"http://a/full\"/>", "description", "S"},
      {"<content type=\"xhtml\"><div "
       "xmlns=\"http://www.w3.org/1999/xhtml\"><p>One<br/>two</p></div></content>",
       "content", "<p>One<br/>two</p>"},
      {"<content type=\"application/xml\"><data><v>1</v></data></content>", "content",
       "<data><v>1</v></data>"},
      {"<id>urn:1</id>", "author", nullptr},
      {"<author><name>First</name></author><author><name>Second</name></author>", "author",
       "First"},
      {"<author><email>a@b</email></author>", "author", ""},
      {"<updated>2024-05-01T12:30:00+02:00</updated>", "pubDate", "2024-05-01T10:30:00Z"},
      {"<updated>2024-05-01T12:30:00+02:00</updated>", "pubDateRaw", "2024-05-01T12:30:00+02:00"},
      {"<updated>2024-05-01T10:30:00Z</updated>", "pubDateRaw", "2024-05-01T10:30:00+00:00"},
      {"<updated>\n  2024-05-01T10:30:00Z\n</updated>", "pubDate", "2024-05-01T10:30:00Z"},
      {"<updated>2024-01-31T23:00:00-05:00</updated>", "pubDate", "2024-02-01T04:00:00Z"},
      {"<updated>2024-01-31T23:00:00-05:00</updated>", "pubDateRaw", "2024-01-31T23:00:00-05:00"},
      {"<updated>2024-05-01T10:30:00.5Z</updated>", "pubDateRaw", "2024-05-01T10:30:00.500+00:00"},
      {"<updated>2024-05-01T10:30:00.5Z</updated>", "pubDate", "2024-05-01T10:30:00.500Z"},
      {"<id>urn:1</id>", "pubDateRaw", nullptr},
      // Dated by published when there is no updated, or when it does not read.
      {"<published>2024-05-01T10:30:00Z</published>", "pubDate", "2024-05-01T10:30:00Z"},
      {"<published>2024-05-01T12:30:00+02:00</published>", "pubDateRaw",
       "2024-05-01T12:30:00+02:00"},
      {"<published>2024-05-01T10:30:00Z</published><updated>2024-06-01T00:00:00Z</updated>",
       "pubDate", "2024-06-01T00:00:00Z"},
      {"<updated>never</updated><published>2024-05-01T10:30:00Z</published>", "pubDate",
       "2024-05-01T10:30:00Z"},
      {"<updated>Tue, 10 Jun 2003 04:00:00 GMT</updated>", "pubDate", "2003-06-10T04:00:00Z"},
      {"<updated>yesterday</updated>", "pubDateRaw", "yesterday"},
      {"<updated>yesterday</updated><published>soon</published>", "pubDateRaw", "yesterday"},
      {"<id>urn:1</id>", "read", false},
      {"<id>urn:1</id>", "feedId", "feed-1"},
  };
  for (const FieldCase& c : cases) {
    // Each row gets a feed of its own with a single entry, so no row can affect another.
    const OrderedJson item = item_of(atom(std::string("<entry>") + c.entry_xml + "</entry>"));
    EXPECT_EQ(item[c.field], c.expected) << c.field << " of " << c.entry_xml;
  }
}

TEST(AtomDocuments, GiveEveryEntryInDocumentOrder) {
  // The feed's own link stands between two entries and must neither become an item nor end the
  // walk.
  const OrderedJson items =
      items_of(atom("<entry><title>1</title></entry><link href=\"http://feed/\"/>"
                    "<entry><title>2</title></entry><entry><title>3</title></entry>"));
  ASSERT_EQ(items.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]["title"], std::to_string(i + 1));
  // A feed with no entries is still an Atom feed and gives an empty array.
  EXPECT_EQ(items_of(atom("")), OrderedJson::array());
}

TEST(AtomDocuments, AreReadUnderAnyPrefixOfTheAtomNamespace) {
  // The m:title comes after a:title on purpose: the last title wins, so it would replace
  // "Prefixed" if only local names were compared.
  const OrderedJson items = items_of(R"(<a:feed xmlns:a="http://www.w3.org/2005/Atom"
      xmlns:m="http://search.yahoo.com/mrss/">
    <a:entry><a:title>Prefixed</a:title><m:title>not this</m:title>
      <a:link href="http://a/1"/><a:updated>2024-05-01T10:30:00Z</a:updated></a:entry>
  </a:feed>)");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["title"], "Prefixed");
  EXPECT_EQ(items[0]["link"], "http://a/1");
  EXPECT_EQ(items[0]["pubDate"], "2024-05-01T10:30:00Z");
}

TEST(AtomDocuments, ElementsOfOtherNamespacesDoNotCount) {
  // The media:content has a url and no src, so if it were taken for Atom content the item's
  // content would be an empty text instead of null.
  const OrderedJson item = item_of(atom(R"(<entry xmlns:media="http://search.yahoo.com/mrss/">
      <media:title>media title</media:title><media:content url="http://a/v.mp4"/>
      <title>Real</title></entry>)"));
  EXPECT_EQ(item["title"], "Real");
  EXPECT_EQ(item["content"], nullptr);
}

TEST(MapAtomEntry, UsesTheEntryAsRead) {
  // Builds the entry directly, without any XML, so only the choices made in map_atom_entry are
  // tested.
  ItemIds ids;
  AtomEntry entry;
  entry.title = "";
  // The first link has no type and becomes the item's link; the second is found by its image type
  // and becomes the thumbnail.
  entry.links = {{"http://a/", std::nullopt}, {"http://a/i.png", "image/png"}};
  entry.author_names = {"A", "B"};
  entry.has_content = true;
  entry.content = "C";
  const FeedItem mapped = map_atom_entry(entry, "f", ids);
  EXPECT_EQ(mapped.title, "");
  EXPECT_EQ(mapped.link, "http://a/");
  EXPECT_EQ(mapped.thumbnail, "http://a/i.png");
  EXPECT_EQ(mapped.author, "A");
  // No summary is set, so the description is taken from the content.
  EXPECT_EQ(mapped.description, "C");
  // With neither `updated` nor `published` there is no text to keep, so the raw date holds nothing
  // at all, although pub_date itself is filled.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(mapped.pub_date_raw));
  EXPECT_FALSE(mapped.dated);
}

TEST(AtomMapping, AnEntryWithoutADateIsDatedWhenReadNotIn1970) {
  // The clock is read on both sides of the mapping, so the item's date must lie between the two
  // however long the mapping takes.
  const std::string before = format_utc(now_utc());
  const OrderedJson item = item_of(atom("<entry><id>urn:1</id></entry>"));
  const std::string after = format_utc(now_utc());
  // The first 19 characters, as in "2024-05-01T10:30:00", leave out the fraction and the "Z". Text
  // of this fixed width sorts in order of time; with the tail left on, "10:30:00.500Z" would sort
  // before "10:30:00Z", because '.' comes before 'Z'. The bounds are inclusive since all three
  // times may fall in the same second.
  EXPECT_GE(item["pubDate"].get<std::string>().substr(0, 19), before.substr(0, 19));
  EXPECT_LE(item["pubDate"].get<std::string>().substr(0, 19), after.substr(0, 19));
}

}  // namespace
}  // namespace quorvel::feeds
