/*
 * Builds RSS, Atom and JSON Feed documents of a wanted size in memory, without files or network.
 * Each generator writes a head, appends numbered items until the text has reached the target in
 * bytes, then closes the document. The filler text comes from a word source that each call creates
 * anew with the same seed, so within one build the same target gives the same bytes and runs can
 * be compared.
 */
#pragma once
// Generated feeds for the feed benchmarks: items shaped like those of news
// and podcast feeds (escaped HTML, CDATA, enclosures, dates).

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::bench {

// Pseudo-random filler text. The state moves on with each word, so successive sentences differ,
// and adding or dropping a sentence in a generator changes the text that follows.
class Words {
 public:
  std::string sentence(int words) {
    // No word holds a character that XML or JSON would need escaped, so sentences go into markup,
    // CDATA and JSON strings as they are; a new word must keep to this. The non-ASCII ones make
    // the parsers handle multi-byte characters.
    static const char* const kWords[] = {"feed",    "reader",       "tile",      "grid",
                                         "news",    "update",       "caf\u00E9", "r\u00E9sum\u00E9",
                                         "story",   "report",       "world",     "market",
                                         "science", "\u65B0\u95FB", "today",     "weather"};
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (i) out += ' ';
      out += kWords[next() % (sizeof kWords / sizeof *kWords)];
    }
    return out;
  }

 private:
  // A xorshift step. The state must not start at zero, since shifts and xors would keep it there
  // and repeat the first word for ever.
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

inline std::string generated_rss(std::size_t target_bytes) {
  Words words;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Generated</title>\n"
      "<link>https://example.com/</link>\n<description>A generated feed</description>\n";
  // The size is checked before an item is added, so the result passes the target by up to one item
  // plus the closing tags. A target of zero gives a valid feed without items.
  for (int n = 0; out.size() < target_bytes; ++n) {
    const std::string id = std::to_string(n);
    out += "<item>\n  <title>" + words.sentence(8) + " &amp; more</title>\n";
    out += "  <link>https://example.com/articles/" + id +
           "?utm_source=rss&amp;utm_medium=feed</link>\n";
    // HTML escaped as XML text here, but raw inside CDATA below, so both ways of carrying markup
    // are read.
    out += "  <description>&lt;p&gt;" + words.sentence(60) +
           "&lt;/p&gt;&lt;img src=\"https://example.com/i/" + id + ".jpg\"/&gt;</description>\n";
    out += "  <content:encoded><![CDATA[<div><p>" + words.sentence(120) + "</p><p>" +
           words.sentence(80) + "</p></div>]]></content:encoded>\n";
    out += "  <author>editor@example.com (Editor " + id + ")</author>\n";
    out += "  <dc:creator>Editor</dc:creator>\n";
    // Minutes stay within 10 to 59 and so need no padding: n = 49 gives 59, n = 50 gives 10 again.
    out += "  <pubDate>Tue, 10 Jun 2003 04:" + std::to_string(10 + n % 50) + ":00 GMT</pubDate>\n";
    out += "  <guid isPermaLink=\"false\">urn:item:" + id + "</guid>\n";
    out += "  <enclosure url=\"https://example.com/media/" + id +
           ".jpg\" length=\"1024\" type=\"image/jpeg\"/>\n";
    out += "</item>\n";
  }
  return out + "</channel>\n</rss>\n";
}

inline std::string generated_atom(std::size_t target_bytes) {
  Words words;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
      "<title>Generated</title>\n<id>urn:generated</id>\n<updated>2024-05-01T10:30:00Z</updated>\n";
  for (int n = 0; out.size() < target_bytes; ++n) {
    const std::string id = std::to_string(n);
    // Escaped twice because the title is HTML: the XML parser turns &amp;amp; into &amp;, which
    // read as HTML is a plain &.
    out += "<entry>\n  <title type=\"html\">" + words.sentence(8) + " &amp;amp; more</title>\n";
    out += "  <link rel=\"alternate\" type=\"text/html\" href=\"https://example.com/posts/" + id +
           "\"/>\n";
    out += "  <link rel=\"enclosure\" type=\"image/png\" href=\"https://example.com/img/" + id +
           ".png\"/>\n";
    out += "  <id>urn:entry:" + id + "</id>\n";
    // A fraction and an offset in one date: for n = 0, 12:10:00.5+02:00 is 10:10:00.5 in UTC.
    out += "  <updated>2024-05-01T12:" + std::to_string(10 + n % 50) + ":00.5+02:00</updated>\n";
    out += "  <published>2024-05-01T12:00:00+02:00</published>\n";
    out += "  <author><name>Author " + id + "</name><email>a@example.com</email></author>\n";
    out += "  <summary type=\"html\">&lt;p&gt;" + words.sentence(60) + "&lt;/p&gt;</summary>\n";
    out += "  <content type=\"html\"><![CDATA[<div><p>" + words.sentence(120) + "</p><p>" +
           words.sentence(80) + "</p></div>]]></content>\n";
    out += "</entry>\n";
  }
  return out + "</feed>\n";
}

// A JSON Feed 1.1 with items shaped like the RSS ones: HTML content, a
// summary, authors, dates, an image.
inline std::string generated_json_feed(std::size_t target_bytes) {
  Words words;
  std::string out =
      "{\n\"version\": \"https://jsonfeed.org/version/1.1\",\n\"title\": \"Generated\",\n"
      "\"home_page_url\": \"https://example.com/\",\n\"items\": [\n";
  for (int n = 0; out.size() < target_bytes; ++n) {
    const std::string id = std::to_string(n);
    // The comma goes before an item rather than after it, as JSON allows none after the last.
    if (n) out += ",\n";
    out += "{\"id\": \"urn:item:" + id + "\",\n  \"url\": \"https://example.com/articles/" + id +
           "?utm_source=feed&utm_medium=json\",\n";
    out += "  \"title\": \"" + words.sentence(8) + " & more\",\n";
    out += "  \"summary\": \"" + words.sentence(60) + "\",\n";
    // The quotes around the image address reach the output as \", which keeps them inside the JSON
    // string.
    out += "  \"content_html\": \"<div><p>" + words.sentence(120) + "</p><p>" + words.sentence(80) +
           "</p><img src=\\\"https://example.com/i/" + id + ".jpg\\\"/></div>\",\n";
    out +=
        "  \"date_published\": \"2024-05-01T12:" + std::to_string(10 + n % 50) + ":00+02:00\",\n";
    out +=
        "  \"authors\": [{\"name\": \"Editor " + id + "\", \"url\": \"https://example.com/\"}],\n";
    out += "  \"image\": \"https://example.com/media/" + id + ".jpg\",\n";
    out += "  \"tags\": [\"news\", \"world\"]}";
  }
  return out + "\n]\n}\n";
}

}  // namespace quorvel::bench
