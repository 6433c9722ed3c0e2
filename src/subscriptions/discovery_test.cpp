// Feed discovery: link reading on small pages, then whole discoveries
// against a real HTTP server on 127.0.0.1.

#include "subscriptions/discovery.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feeds/http_client.hpp"

namespace quorvel::subscriptions {
namespace {

using namespace std::chrono_literals;

// The addresses alone, in the order found. An error is recorded as a non-fatal failure and gives
// an empty list, so a loop over cases goes on to the next one.
std::vector<std::string> urls_of(const Expected<std::vector<FeedLink>>& links) {
  EXPECT_TRUE(links.has_value()) << links.error();
  std::vector<std::string> urls;
  if (links) {
    for (const FeedLink& link : *links) urls.push_back(link.url);
  }
  return urls;
}

// `head` lands after the title and `body` inside an explicit <body> tag, the tag at which
// head_part() cuts a page that is too large to read whole.
std::string page(std::string_view head, std::string_view body = "") {
  return "<!DOCTYPE html><html><head><title>Site</title>" + std::string(head) + "</head><body>" +
         std::string(body) + "</body></html>";
}

// One page and the addresses it must give; the order counts, because the vectors are compared
// element by element. `name` is printed when they differ.
struct LinkCase {
  const char* name;
  std::string html;
  std::vector<std::string> expected;
};

TEST(FeedLinks, ReadsAlternateFeedLinksResolvedAgainstThePageOrItsBase) {
  // The page lies in /blog/, so that the kinds of relative address differ: "atom.xml" becomes
  // /blog/atom.xml, "/feed.xml" starts at the root, and "../x/./rss" climbs out to /x/rss.
  const char* kPage = "https://site.example/blog/post.html";
  // A <base> after the links still counts because links_in() walks the whole tree before it
  // resolves an address. In the case of non-feeds, /icon has a feed type but neither "alternate"
  // nor "feed" in its rel, and /dup comes twice with different types: the address alone decides
  // what is a repeat.
  const LinkCase cases[] = {
      {"one RSS feed",
       page(R"(<link rel="alternate" type="application/rss+xml" title="RSS" href="/feed.xml">)"),
       {"https://site.example/feed.xml"}},
      {"several, in tree order, a JSON one among them",
       page(R"(<link rel="alternate" type="application/atom+xml" href="atom.xml">
               <link rel="alternate" type="application/feed+json" href="feed.json">
               <link rel="alternate" type="application/rss+xml" href="https://other.example/rss">)"),
       {"https://site.example/blog/atom.xml", "https://site.example/blog/feed.json",
        "https://other.example/rss"}},
      {"relative forms: dot segments, query, protocol-relative, a space",
       page(R"(<link rel="alternate" type="application/rss+xml" href="../x/./rss?a=1&amp;b=2">
               <link rel="alternate" type="application/rss+xml" href="//cdn.example/f.xml">
               <link rel="alternate" type="application/rss+xml" href="my feed.xml">)"),
       {"https://site.example/x/rss?a=1&b=2", "https://cdn.example/f.xml",
        "https://site.example/blog/my%20feed.xml"}},
      {"a relative <base>, even after the links",
       page(
           R"(<link rel="alternate" type="application/rss+xml" href="rss.xml"><base href="/feeds/">)"),
       {"https://site.example/feeds/rss.xml"}},
      {"only the first <base> with an href counts",
       page(
           R"(<base target="_blank"><base href="https://b1.example/a/"><base href="https://b2.example/">
               <link rel="alternate" type="application/rss+xml" href="rss">)"),
       {"https://b1.example/a/rss"}},
      {"rel and type in other cases, type parameters, rel=feed",
       page(R"(<LINK REL="Alternate Home" TYPE=" Application/RSS+XML; charset=utf-8 " HREF="/a">
               <link rel="feed" href="/b">)"),
       {"https://site.example/a", "https://site.example/b"}},
      {"links in the body count too",
       page("", R"(<link rel="alternate" type="application/rss+xml" href="/body">)"),
       {"https://site.example/body"}},
      {"not feeds: stylesheets, other types, other rels, other schemes, no href, repeats",
       page(R"(<link rel="alternate stylesheet" type="application/rss+xml" href="/s">
               <link rel="alternate" type="text/html" hreflang="fr" href="/fr/">
               <link rel="stylesheet" href="/style.css">
               <link rel="icon" type="application/rss+xml" href="/icon">
               <link rel="alternate" type="application/rss+xml" href="ftp://files.example/rss">
               <link rel="alternate" type="application/rss+xml">
               <link rel="alternate" type="application/rss+xml" href="/dup">
               <link rel="alternate" type="application/atom+xml" href="/dup">)"),
       {"https://site.example/dup"}},
      {"none", page(""), {}},
      {"broken markup still parses",
       "<html><head><link rel=alternate type=application/rss+xml href=/loose><p>unclosed",
       {"https://site.example/loose"}},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(urls_of(find_feed_links(c.html, kPage)), c.expected) << c.name;
  }
}

// The title's entity is decoded by the parser and its outer spaces are trimmed by links_in(), so "
// Posts &amp; notes " comes out as "Posts & notes".
TEST(FeedLinks, KeepsTitleAndType) {
  const auto links = find_feed_links(
      page(
          R"(<link rel="alternate" type="application/atom+xml" title=" Posts &amp; notes " href="/a">)"),
      "http://h/");
  // Fatal checks, since the lines below dereference `links` and read its first element.
  ASSERT_TRUE(links.has_value());
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].title, "Posts & notes");
  EXPECT_EQ((*links)[0].type, "application/atom+xml");
}

// `piece` written `times` times in a row; the exact size is reserved first, so that the large
// pages are built without reallocation.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Markup that costs gumbo far more than its size: nesting without end
// tags (each level once kept in every later error, and freed by gumbo one
// call deeper per level), and dense tiny elements.
TEST(FeedLinks, BoundsWhatAHostilePageCosts) {
  // The pages that must fail have no <body> tag: head_part() gives them back whole, and
  // find_feed_links() ends with kPageTooComplex. The page with the same 300,000 spans after a
  // <body> tag is parsed a second time up to that tag, where this link stands, and so still gives
  // its feed.
  const std::string link = R"(<link rel="alternate" type="application/rss+xml" href="/rss">)";
  const struct {
    const char* name;
    std::string html;
    Expected<std::vector<std::string>> expected;
  } cases[] = {
      {"300,000 nested spans", repeated("<span>", 300'000),
       Unexpected(std::string(kPageTooComplex))},
      {"100,000 nested divs", repeated("<div>", 100'000), Unexpected(std::string(kPageTooComplex))},
      {"a million tiny paragraphs", repeated("<p>x</p>", 1'000'000),
       Unexpected(std::string(kPageTooComplex))},
      {"the same in the body of a page that announces its feed first",
       page(link, repeated("<span>", 300'000)),
       std::vector<std::string>{"https://site.example/rss"}},
      {"20,000 unclosed spans within the bounds", page(link, repeated("<span>x", 20'000)),
       std::vector<std::string>{"https://site.example/rss"}},
  };
  for (const auto& c : cases) {
    const auto links = find_feed_links(c.html, "https://site.example/");
    // Fatal on purpose: past this line both sides hold a value or both hold an error, which the
    // dereference of c.expected and the calls of error() below rely on.
    ASSERT_EQ(links.has_value(), c.expected.has_value()) << c.name;
    if (links) {
      EXPECT_EQ(urls_of(links), *c.expected) << c.name;
    } else {
      EXPECT_EQ(links.error(), c.expected.error()) << c.name;
    }
  }
}

// ParseArena looks at the clock on its first allocation (0 % 64 is 0) and gives up when now >=
// deadline. A deadline of "now" has therefore passed by then, and even this tiny page fails
// without any need to wait or to build slow markup.
TEST(FeedLinks, GivesUpAtTheDeadline) {
  const auto links =
      find_feed_links(page(R"(<link rel="alternate" type="application/rss+xml" href="/rss">)"),
                      "https://site.example/", std::chrono::steady_clock::now());
  ASSERT_FALSE(links.has_value());
  EXPECT_EQ(links.error(), kPageTooSlow);
}

// An HTTP server that listens on its own thread for as long as the object lives. Its handlers run
// on the server's threads, so state they share with a test needs a lock.
class LoopbackServer {
 public:
  LoopbackServer() {
    // The system picks a free port, so tests running side by side don't collide. Binding happens
    // here and not on the thread, so that port_ is set before url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // stop() makes listen_after_bind() return, which lets join() finish; a std::thread destroyed
    // while still joinable would end the process.
    server_.stop();
    thread_.join();
  }
  // Answers GET requests for `path` with a fixed body. The handler owns body and type, so the
  // caller's strings need not live on. The server is already listening, so a route must be added
  // before the request that needs it.
  void serve(const std::string& path, std::string body, std::string type) {
    server_.Get(path, [body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                       httplib::Response& res) {
      res.set_content(body, type);
    });
  }
  // For handlers that serve() can't express: a redirect, an error status, or an answer that waits
  // for other requests.
  httplib::Server& routes() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// The spaces around the title are deliberate: the answer must hold "Loopback News" without them.
// The channel's link is what becomes homePage.
const char* kRss =
    R"(<?xml version="1.0"?><rss version="2.0"><channel><title> Loopback News </title>)"
    R"(<link>https://news.example/</link><item><title>a</title></item></channel></rss>)";

Json discovered(const std::string& url, const feeds::FetchLimits& limits = {}) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  const Outcome outcome = discover_feed_with_limits(url, limits);
  EXPECT_TRUE(outcome.ok) << outcome.error;
  return outcome.value();
}

// The Atom feed is served as text/html and still counts as a feed, because the body is tried as a
// feed before is_html() is asked. Its home page is the plain link, not the rel="self" one. The
// JSON Feed names no home page, so the empty string becomes null.
TEST(Discovery, AnswersAFeedWithItsOwnTitle) {
  LoopbackServer server;
  server.serve("/rss", kRss, "application/rss+xml");
  server.serve("/atom",
               R"(<feed xmlns="http://www.w3.org/2005/Atom"><title type="text">Atom Title</title>)"
               R"(<link rel="self" href="/self"/><link href="https://atom.example/"/></feed>)",
               "text/html");  // a wrong header does not matter
  server.serve("/json",
               R"({"version":"https://jsonfeed.org/version/1.1","title":"Jay","items":[]})",
               "application/feed+json");
  EXPECT_EQ(
      discovered(server.url("/rss")),
      (Json{{"kind", "feed"}, {"title", "Loopback News"}, {"homePage", "https://news.example/"}}));
  EXPECT_EQ(
      discovered(server.url("/atom")),
      (Json{{"kind", "feed"}, {"title", "Atom Title"}, {"homePage", "https://atom.example/"}}));
  EXPECT_EQ(discovered(server.url("/json")),
            (Json{{"kind", "feed"}, {"title", "Jay"}, {"homePage", nullptr}}));
}

// Covers the answers for a web page: one feed, none, a page recognized only by its markup, and
// JSON links that must be fetched to be judged.
TEST(Discovery, AnswersThePagesFeedsOrNone) {
  LoopbackServer server;
  server.serve("/one",
               page(R"(<link rel="alternate" type="application/rss+xml" title="Main" href="rss">)"),
               "text/html; charset=utf-8");
  server.serve("/none", page("", "<p>No feeds here</p>"), "text/html");
  // The type says nothing of HTML, so only starts_like_html() can recognize the page, by the
  // doctype that page() writes.
  server.serve("/sniffed", page(R"(<link rel="alternate" type="application/atom+xml" href="/a">)"),
               "application/octet-stream");
  server.serve("/jsons", page(R"(<link rel="alternate" type="application/json" href="/api">
                       <link rel="alternate" type="application/json" href="/feed.json">)"),
               "text/html");
  // Valid JSON that is not a JSON Feed: is_json_feed_at() fetches it, parse_json_feed() gives
  // nothing, and the link is left out.
  server.serve("/api", R"({"id":12,"type":"page"})", "application/json");
  server.serve("/feed.json", R"({"version":"https://jsonfeed.org/version/1","items":[]})",
               "application/json");

  EXPECT_EQ(
      discovered(server.url("/one")),
      (Json{
          {"kind", "page"},
          {"url", server.url("/one")},
          {"feeds",
           {{{"url", server.url("/rss")}, {"title", "Main"}, {"type", "application/rss+xml"}}}}}));
  EXPECT_EQ(discovered(server.url("/none"))["feeds"], Json::array());
  EXPECT_EQ(discovered(server.url("/sniffed"))["feeds"][0]["url"], server.url("/a"));
  // Only the JSON link that is a JSON Feed is offered.
  const Json jsons = discovered(server.url("/jsons"))["feeds"];
  // Fatal, because jsons[0] is read next; the dump shows which links were offered.
  ASSERT_EQ(jsons.size(), 1u) << jsons.dump();
  EXPECT_EQ(jsons[0]["url"], server.url("/feed.json"));
}

TEST(Discovery, ReadsAHugePageWithinTheBoundsAndRefusesOneBeyondThem) {
  LoopbackServer server;
  // The body holds 4 MiB of plain text, so the page is large in bytes but has few elements.
  const std::string big = page(R"(<link rel="alternate" type="application/rss+xml" href="/rss">)",
                               std::string(4 * 1024 * 1024, 'x'));
  server.serve("/big", big, "text/html");
  EXPECT_EQ(discovered(server.url("/big"))["feeds"][0]["url"], server.url("/rss"));

  feeds::FetchLimits small;
  // 1 MiB, a quarter of the text alone, so the same page is now refused by the fetch, before any
  // markup is read.
  small.max_body_bytes = 1024 * 1024;
  const Outcome refused = discover_feed_with_limits(server.url("/big"), small);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("larger than the limit"), std::string::npos) << refused.error;
}

TEST(Discovery, ReadsTheEncodingThePageDeclares) {
  LoopbackServer server;
  // A page in Shift_JIS that says so only in its markup; its feed's title is 日本.
  server.serve("/sjis",
               "<html><head><meta charset=\"Shift_JIS\"><link rel=alternate "
               "type=application/rss+xml title=\"\x93\xFA\x96\x7B\" href=/rss></head></html>",
               "text/html");
  // The page spells each character in two Shift_JIS bytes, 93 FA and 96 7B; the answer must hold
  // the same two characters in UTF-8.
  EXPECT_EQ(discovered(server.url("/sjis"))["feeds"][0]["title"], "\u65E5\u672C");
}

TEST(Discovery, ChecksJsonLinksAtOnceWithinOneFetchsTime) {
  // Each JSON address answers only once all four are asked for: checked one
  // after another, each would run out of time waiting for the next.
  LoopbackServer server;
  std::mutex mutex;
  std::condition_variable all_asked;
  int asked = 0;
  std::string links;
  // Four is kMaxJsonLinksChecked. With a fifth link the count expected at the end would still be
  // 4, since links past the limit are dropped without a fetch.
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/j" + std::to_string(i);
    links += R"(<link rel="alternate" type="application/json" href=")" + path + R"(">)";
    server.routes().Get(path, [&](const httplib::Request&, httplib::Response& res) {
      // Guards `asked`, which several server threads raise. wait_for() releases the lock while it
      // waits, so the other handlers can get in and count themselves.
      std::unique_lock lock(mutex);
      ++asked;
      all_asked.notify_all();
      // The fourth request finds the condition already true and goes straight on, as its
      // notify_all() has woken the other three. The 5 s bound keeps a handler from waiting forever
      // when the others never come.
      all_asked.wait_for(lock, 5s, [&] { return asked >= 4; });
      res.set_content(R"({"version":"https://jsonfeed.org/version/1.1","items":[]})",
                      "application/json");
    });
  }
  server.serve("/page", page(links), "text/html");
  feeds::FetchLimits limits;
  // Shorter than the handlers' 5 s wait: a request that waits alone is answered too late, its
  // check fails and its link is missing from the count. Raising this above 5 s would let checks
  // made one by one pass too.
  limits.deadline = 2s;
  EXPECT_EQ(discovered(server.url("/page"), limits)["feeds"].size(), 4u);
}

// Where the page was reached decides the result: "rss.xml" is /new/home/rss.xml from the final
// address, but would be /rss.xml if counted from /old.
TEST(Discovery, ResolvesAgainstThePageReachedAfterRedirects) {
  LoopbackServer server;
  server.routes().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new/home/page.html");
  });
  server.serve("/new/home/page.html",
               page(R"(<link rel="alternate" type="application/rss+xml" href="rss.xml">)"),
               "text/html");
  const Json answer = discovered(server.url("/old"));
  EXPECT_EQ(answer["url"], server.url("/new/home/page.html"));
  EXPECT_EQ(answer["feeds"][0]["url"], server.url("/new/home/rss.xml"));
}

TEST(Discovery, GivesTheFetchFailuresOfAFeed) {
  LoopbackServer server;
  // The error page announces a feed, yet the answer must be the 404: the fetch failure is returned
  // before the body is looked at.
  server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(page(R"(<link rel="alternate" type="application/rss+xml" href="/x">)"),
                    "text/html");
  });
  const Outcome missing = discover_feed(server.url("/gone"));
  EXPECT_EQ(missing.error,
            "Failed to fetch feed: HTTP status client error (404 Not Found) for url (" +
                server.url("/gone") + ")");
  // Neither a feed nor HTML by type or by its first characters, so the failure is the one for an
  // unparsable feed and not a page without feeds.
  server.serve("/text", "just some words", "text/plain");
  const Outcome plain = discover_feed(server.url("/text"));
  EXPECT_EQ(plain.error, "Unable to parse feed as RSS or Atom");
  // The doctype gets the text past is_html(); without a <body> tag there is no shorter part to
  // fall back on, so the error of find_feed_links() comes through unchanged.
  server.serve("/nested", "<!DOCTYPE html>" + repeated("<span>", 300'000), "text/html");
  EXPECT_EQ(discover_feed(server.url("/nested")).error, kPageTooComplex);
  // Relies on nothing listening on port 1. Only the prefix is compared, because the rest of the
  // text depends on how the connection fails.
  const Outcome refused = discover_feed("http://127.0.0.1:1/");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.error.starts_with("Failed to fetch feed: ")) << refused.error;
}

}  // namespace
}  // namespace quorvel::subscriptions
