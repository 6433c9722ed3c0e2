/*
 * Checks how feed links become web addresses and how open requests wait until they are taken. A
 * table of links goes through feed_link_address, then OpenRequests is filled and drained directly,
 * and last through a CommandBridge, as a call by name would do it. The queue and the waiting file
 * path are emptied by separate calls, so each is taken twice to show that the second take finds
 * nothing.
 */
#include "shell/open_requests.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FeedLinkAddress, GivesTheWebAddressALinkStandsFor) {
  const struct {
    const char* link;
    const char* address;  // nullptr: not a feed address
  } cases[] = {
      {"feed:https://example.com/rss.xml", "https://example.com/rss.xml"},
      {"feed:http://example.com/rss?a=1&b=2#x", "http://example.com/rss?a=1&b=2#x"},
      {"feeds:https://example.com/atom", "https://example.com/atom"},
      {"FEED:HTTPS://Example.com/A", "HTTPS://Example.com/A"},
      {"feed://example.com/x", "http://example.com/x"},
      {"feeds://example.com/x", "https://example.com/x"},
      {"feed://user:pw@example.com:8080/x", "http://user:pw@example.com:8080/x"},
      {"feed://https://example.com/x", "https://example.com/x"},
      {"https://example.com/feed", "https://example.com/feed"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"feed:", nullptr},
      {"feed://", nullptr},
      {"feed:///etc/passwd", nullptr},
      {"feed:example.com/rss", nullptr},
      {"feed:javascript:alert(1)", nullptr},
      {"feed:file:///etc/passwd", nullptr},
      {"feed:ftp://example.com/rss", nullptr},
      {"feeds:http:/example.com", nullptr},
      {"feed:https://example.com/a b", nullptr},
      {"feed:https://example.com/a\nb", nullptr},
      {"feed:https://example.com/\x7f", nullptr},
      {"file:///home/me/subs.opml", nullptr},
      {"mailto:me@example.com", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto address = feed_link_address(c.link);
    if (c.address) {
      EXPECT_EQ(address, std::optional<std::string>(c.address)) << c.link;
    } else {
      EXPECT_EQ(address, std::nullopt) << c.link;
    }
  }
}

TEST(OpenRequests, ThePageTakesTheQueueOnceInArrivalOrder) {
  OpenRequests requests;
  // An empty queue answers with an empty list, not with null.
  EXPECT_EQ(requests.take(), Json::array());
  requests.add_feed("https://one.example/rss");
  requests.add_opml_file("/home/me/Downloads/my subs.opml");
  requests.add_feed("http://two.example/rss");
  EXPECT_EQ(requests.take(), Json::parse(R"([
    {"kind":"feed","url":"https://one.example/rss"},
    {"kind":"opml","name":"my subs.opml"},
    {"kind":"feed","url":"http://two.example/rss"}])"));
  EXPECT_EQ(requests.take(), Json::array());
}

TEST(OpenRequests, TheFilePathStaysInTheHostAndIsTakenOnce) {
  OpenRequests requests;
  EXPECT_EQ(requests.take_opml_file(), std::nullopt);
  requests.add_opml_file("/tmp/a/first.opml");
  requests.add_opml_file("/tmp/b/second.opml");
  // The page sees names only, never a path it could hand back.
  EXPECT_EQ(requests.take().dump().find("/tmp"), std::string::npos);
  // The queue was drained just above, yet the path is still here, because take() doesn't touch it.
  // Both files were queued by name, but only the later path is kept.
  EXPECT_EQ(requests.take_opml_file(), std::filesystem::path("/tmp/b/second.opml"));
  EXPECT_EQ(requests.take_opml_file(), std::nullopt);
}

TEST(OpenRequests, ListsOnlyItsOwnBuiltinWhichTakesTheQueue) {
  OpenRequests requests;
  requests.add_feed("https://one.example/rss");
  const auto bridge = CommandBridge::make({open_request_commands(requests)}, spawn_detached_task);
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->names(), std::vector<std::string>{std::string(kTakeOpenRequests)});
  // Starting from a failure makes the test fail if the handler never answers.
  Outcome answer = Outcome::failure("no reply");
  bridge->handle(
      {std::string(kTakeOpenRequests), Json::object(), [&](const Outcome& o) { answer = o; }});
  EXPECT_TRUE(answer.ok);
  // `answer` is read as soon as handle() returns, so the reply has to arrive within that call.
  EXPECT_EQ(answer.reply_json(), R"([{"kind":"feed","url":"https://one.example/rss"}])");
  bridge->handle(
      {std::string(kTakeOpenRequests), Json::object(), [&](const Outcome& o) { answer = o; }});
  // `answer` still held the first list before this call, so "[]" can only come from a second
  // reply.
  EXPECT_EQ(answer.reply_json(), "[]");
}

}  // namespace
}  // namespace quorvel
