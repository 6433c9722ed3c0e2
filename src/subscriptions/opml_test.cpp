#include "subscriptions/opml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::subscriptions {
namespace {

// Each feed read written on one line: "title|url|home page|folder/folder".
std::vector<std::string> lines_of(const OpmlReading& reading) {
  std::vector<std::string> lines;
  for (const OpmlFeed& feed : reading.feeds) {
    std::string folders;
    for (const std::string& name : reading.folder_path(feed.folder)) {
      folders += (folders.empty() ? "" : "/") + name;
    }
    lines.push_back(feed.title + "|" + feed.url + "|" + feed.home_page + "|" + folders);
  }
  return lines;
}

// Each outline left out on one line: "title: reason".
std::vector<std::string> skipped_of(const OpmlReading& reading) {
  std::vector<std::string> lines;
  for (const SkippedOutline& outline : reading.skipped) {
    lines.push_back(outline.title + ": " + outline.reason);
  }
  return lines;
}

std::string opml2(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>t</title>"
         "</head><body>" +
         std::string(body) + "</body></opml>";
}

struct ReadCase {
  const char* name;
  std::string file;
  std::vector<std::string> expected;
};

TEST(OpmlReading, ReadsTheVariantsReadersWrite) {
  const ReadCase cases[] = {
      {"a flat 2.0 list",
       opml2(
           R"(<outline type="rss" text="One" title="One title" xmlUrl="https://a/rss" htmlUrl="https://a/"/>
                <outline type="rss" text="Two" xmlUrl="https://b/atom"/>)"),
       {"One|https://a/rss|https://a/|", "Two|https://b/atom||"}},
      {"1.0 without type, title only, no label at all",
       R"(<?xml version="1.0"?><opml version="1.0"><head/><body>
            <outline title="Only title" xmlUrl="http://a/"/>
            <outline xmlUrl="http://b/"/></body></opml>)",
       {"Only title|http://a/||", "|http://b/||"}},
      {"nested folders at any depth, an empty folder, feeds after a folder",
       opml2(R"(<outline text="Tech"><outline text="Linux" title="ignored">
                  <outline text="LWN" xmlUrl="https://lwn/rss"/>
                  <outline title="Deep"><outline text="X" xmlUrl="https://x/"/></outline>
                </outline><outline text="T1" xmlUrl="https://t1/"/></outline>
                <outline text="Empty"/>
                <outline text="Top" xmlUrl="https://top/"/>)"),
       {"LWN|https://lwn/rss||Tech/Linux", "X|https://x/||Tech/Linux/Deep", "T1|https://t1/||Tech",
        "Top|https://top/||"}},
      {"any type with xmlUrl is a feed; link and include outlines are not",
       opml2(R"(<outline type="atom" text="A" xmlUrl="https://a/"/>
                <outline type="RSS" text="B" xmlUrl="https://b/"/>
                <outline type="link" text="L" url="https://l/"/>
                <outline type="include" text="I" url="https://i/x.opml"/>)"),
       {"A|https://a/||", "B|https://b/||"}},
      {"entities, character references, white space around values",
       opml2(
           R"(<outline text=" Tom &amp; Jerry &#233;&#x263A; " xmlUrl=" https://a/?x=1&amp;y=2 "/>)"),
       {"Tom & Jerry \u00E9\u263A|https://a/?x=1&y=2||"}},
      {"attribute names in other cases",
       opml2(R"(<outline TEXT="Up" XMLURL="https://u/" htmlurl="https://h/"/>)"),
       {"Up|https://u/|https://h/|"}},
      {"comments, CDATA in the head, commented-out outlines",
       R"(<opml version="2.0"><head><title><![CDATA[A & B]]></title></head><body>
            <!-- a comment --><outline text="Keep" xmlUrl="https://k/"/>
            <outline text="Off" isComment="true"><outline text="Gone" xmlUrl="https://g/"/></outline>
          </body></opml>)",
       {"Keep|https://k/||"}},
      {"a byte order mark",
       "\xEF\xBB\xBF" + opml2(R"(<outline text="Bom" xmlUrl="https://bom/"/>)"),
       {"Bom|https://bom/||"}},
      {"ISO-8859-1 declared in the XML declaration",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml version=\"1.1\"><body>"
       "<outline text=\"Caf\xE9\" xmlUrl=\"https://c/\"/></body></opml>",
       {"Caf\u00E9|https://c/||"}},
      {"UTF-16 with its byte order mark",
       [] {
         const std::string ascii =
             "<opml version=\"2.0\"><body><outline text=\"Wide\" "
             "xmlUrl=\"https://w/\"/></body></opml>";
         std::string wide = "\xFF\xFE";
         for (char c : ascii) wide += std::string{c, '\0'};
         return wide;
       }(),
       {"Wide|https://w/||"}},
      {"an empty body", opml2(""), {}},
  };
  for (const ReadCase& c : cases) {
    const OpmlReading reading = read_opml(c.file);
    EXPECT_EQ(reading.error, "") << c.name;
    EXPECT_EQ(lines_of(reading), c.expected) << c.name;
  }
}

TEST(OpmlReading, RefusesWhatIsNoOpmlWithTheReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"<opml><body><outline text='x'></body></opml>",
       "the file is not well-formed XML (Start-end tags mismatch at byte 32)"},
      {"", "the file is not well-formed XML (No document element found at byte 0)"},
      {"<rss version=\"2.0\"><channel/></rss>",
       "the file is not an OPML document (its root element is <rss>)"},
      {"<opml version=\"2.0\"><head/></opml>", "the OPML document has no body"},
  };
  for (const auto& [file, error] : cases) {
    const OpmlReading reading = read_opml(file);
    EXPECT_EQ(reading.error, error) << file;
    EXPECT_TRUE(reading.feeds.empty());
  }
}

TEST(OpmlReading, ReadsThousandsOfOutlinesAndDeepNestingUpToItsBound) {
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    body += "<outline text=\"F" + std::to_string(i) + "\" xmlUrl=\"https://f/" + std::to_string(i) +
            "\"/>";
  }
  // Far deeper than any call stack would allow one frame per level, with a
  // feed at every level.
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) {
    body += "<outline text=\"d\"><outline text=\"L" + std::to_string(i + 2) +
            "\" xmlUrl=\"https://l/" + std::to_string(i + 2) + "\"/>";
  }
  for (int i = 0; i < depth; ++i) body += "</outline>";
  const OpmlReading reading = read_opml(opml2(body));
  ASSERT_EQ(reading.error, "");
  ASSERT_EQ(reading.feeds.size(), 5000u + kMaxOutlineDepth - 1);
  EXPECT_EQ(reading.feeds[4999].url, "https://f/4999");
  // The deepest feed read stands at level 64, inside 63 folders; the
  // reading holds each folder once, not once per feed.
  EXPECT_EQ(reading.feeds.back().url, "https://l/64");
  EXPECT_EQ(reading.folder_path(reading.feeds.back().folder).size(), kMaxOutlineDepth - 1);
  EXPECT_EQ(reading.folders.size(), kMaxOutlineDepth);
  ASSERT_EQ(reading.skipped.size(), depth - kMaxOutlineDepth + 1);
  EXPECT_EQ(reading.skipped.front().title, "L65");
  EXPECT_EQ(reading.skipped.front().reason, kSkippedTooDeep);
}

TEST(OpmlReading, NamesEveryOutlineItLeavesOutAndWhy) {
  const OpmlReading reading = read_opml(opml2(R"(
      <outline text="Kept" xmlUrl="https://k/rss"/>
      <outline text="Again" xmlUrl="HTTPS://K/a/../rss#latest"/>
      <outline text="Frag" xmlUrl="https://f/rss#one"/>
      <outline text="Frag 2" xmlUrl="https://f/rss#two"/>
      <outline xmlUrl="ftp://files/rss"/>
      <outline text="Mail" xmlUrl="mailto:a@b.example"/>
      <outline text="Search" type="search" query="x"/>
      <outline text="Link" type="link" url="https://l/"/>
      <outline/>
      <outline text="Off" isComment="true"><outline text="Hidden" xmlUrl="https://h/"/>
        <outline text="Sub"><outline text="Deeper" xmlUrl="https://d/"/></outline></outline>
      <outline text="Folder"><outline text="Inside" xmlUrl="https://i/"/></outline>)"));
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(lines_of(reading),
            (std::vector<std::string>{"Kept|https://k/rss||", "Frag|https://f/rss#one||",
                                      "Inside|https://i/||Folder"}));
  EXPECT_EQ(skipped_of(reading), (std::vector<std::string>{
                                     std::string("Again: ") + kSkippedRepeated,
                                     std::string("Frag 2: ") + kSkippedRepeated,
                                     std::string("ftp://files/rss: ") + kSkippedNotWeb,
                                     std::string("Mail: ") + kSkippedNotWeb,
                                     std::string("Search: ") + kSkippedNotAFeed,
                                     std::string("Link: ") + kSkippedNotAFeed,
                                     std::string("Hidden: ") + kSkippedCommentedOut,
                                     std::string("Deeper: ") + kSkippedCommentedOut,
                                 }));
}

TEST(OpmlReading, BoundsTheTreeAndKeepsTextsValid) {
  std::string dense;
  for (int i = 0; i < 1'000'000; ++i) dense += "<a/>";
  EXPECT_EQ(read_opml(opml2(dense)).error,
            "the file's markup would take more memory than the limit (6 times its size, at most "
            "96 MB)");
  // A reference to a lone surrogate is no UTF-8 character: its three bytes
  // are replaced one by one, as a browser's decoder does.
  const OpmlReading reading =
      read_opml(opml2(R"(<outline text="a&#xD800;b" xmlUrl="https://s/"/>)"));
  ASSERT_EQ(lines_of(reading), std::vector<std::string>{"a\uFFFD\uFFFD\uFFFDb|https://s/||"});
}

TEST(OpmlWriting, WritesOpml2ThatReadsBackAsTheSameSubscriptions) {
  const std::vector<Subscription> subscriptions = {
      {"Top", "https://top/rss", "https://top/", {}},
      {"LWN", "https://lwn/rss?a=1&b=2", "", {"Tech", "Linux"}},
      {"Quotes \"<&>\" \u00E9", "https://q/", "", {"Tech"}},
      {"", "https://untitled/", "", {}},
      {"Kernel", "https://kernel/", "", {"Tech", "Linux"}},
      {"Other Linux", "https://ol/", "", {"Linux"}},
      {"Line\nbreak\x01", "https://lb/", "", {}},
  };
  const std::string text = write_opml(subscriptions, "My feeds", 1797242400);
  EXPECT_NE(text.find("<opml version=\"2.0\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<title>My feeds</title>"), std::string::npos);
  EXPECT_NE(text.find("<dateCreated>Mon, 14 Dec 2026 10:00:00 GMT</dateCreated>"),
            std::string::npos);
  EXPECT_NE(
      text.find(
          R"(<outline type="rss" text="Top" title="Top" xmlUrl="https://top/rss" htmlUrl="https://top/" />)"),
      std::string::npos)
      << text;
  // Each folder once, where its first feed stands.
  EXPECT_EQ(text.find("text=\"Tech\"", text.find("text=\"Tech\"") + 1), std::string::npos);

  const OpmlReading back = read_opml(text);
  ASSERT_EQ(back.error, "");
  EXPECT_EQ(lines_of(back),
            (std::vector<std::string>{
                "Top|https://top/rss|https://top/|", "LWN|https://lwn/rss?a=1&b=2||Tech/Linux",
                "Kernel|https://kernel/||Tech/Linux", "Quotes \"<&>\" \u00E9|https://q/||Tech",
                "https://untitled/|https://untitled/||", "Other Linux|https://ol/||Linux",
                "Line break|https://lb/||"}));
}

TEST(OpmlWriting, DatesInRfc822WhateverTheYear) {
  EXPECT_EQ(rfc822_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(rfc822_date(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(rfc822_date(4102444799), "Thu, 31 Dec 2099 23:59:59 GMT");
}

}  // namespace
}  // namespace quorvel::subscriptions
