// Refreshing feeds through the item store, against HTTP servers on 127.0.0.1.

#include "items/feed_refresh.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "feeds/dates.hpp"
#include "feeds/loopback_server.hpp"
#include "quorvel_version.h"

namespace quorvel::items {
namespace {

namespace fs = std::filesystem;
using feeds::testing::LoopbackServer;
using nlohmann::json;
using namespace std::chrono_literals;

// `channel_extra` lands between the channel's title and its items, so a test can add channel-level
// elements such as `<ttl>60</ttl>`. Neither argument is escaped: callers pass finished XML.
std::string rss(const std::string& items, const std::string& channel_extra = "") {
  return R"(<?xml version="1.0"?><rss version="2.0"><channel><title>C</title>)" + channel_extra +
         items + "</channel></rss>";
}

// The guid doubles as the title, and there is no date, so these items take the undated path. Two
// calls with the same guid stand for the same item in two fetches.
std::string item(const std::string& guid) {
  return "<item><guid>" + guid + "</guid><title>" + guid + "</title></item>";
}

// Milliseconds since the epoch, and a whole number of seconds, so `kNow / 1000` loses nothing when
// a test formats the expected date (2025-06-15T15:06:40Z). Tests pass their times in, so waits of
// minutes or days are reached by adding to this value rather than by sleeping.
constexpr Millis kNow = 1'750'000'000'000;

// GoogleTest builds a new fixture for each test, so each starts with an empty directory, a new
// store and a server that has not been started. A test sets its routes through one of the serve
// functions before it fetches.
class RefreshFeed : public ::testing::Test {
 protected:
  RefreshFeed() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/feed-refresh-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    store_ = open_item_store(dir_ / kItemStoreFileName).store;
  }
  // The order matters. The server goes first because its handlers use `mutex_` and `body_`, which
  // are declared after `server_` and so would be destroyed before it. The store is let go before
  // its directory is deleted from under it. A test may have stopped the server already, in which
  // case this is a second stop.
  ~RefreshFeed() override {
    server_.stop();
    store_.reset();
    fs::remove_all(dir_);
  }

  // Serves `body()` at /feed and counts the requests.
  void serve() {
    server_.routes().Get("/feed", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // Handlers run on the server's threads while the test thread may be replacing the body, so
      // both sides take `mutex_`.
      std::lock_guard lock(mutex_);
      response.set_content(body_, "application/rss+xml");
    });
    server_.start();
  }
  // May be called before or after the server has started; the next request gets the new body.
  void set_body(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }

  // Unwraps the answer for tests that expect success. A failure is recorded and gives JSON null,
  // the same value a skipped background refresh gives, so it is the recorded failure that tells
  // the two apart.
  json refresh(RefreshKind kind = RefreshKind::on_demand, Millis now = kNow) {
    const Outcome outcome = refresh_feed(*store_, server_.url("/feed"), "feed-1", kind, {}, now);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    if (!outcome.ok) return json();
    return outcome.value();
  }

  fs::path dir_;
  ItemStorePtr store_;
  LoopbackServer server_;
  std::mutex mutex_;
  std::string body_;
  // Counted on the server's threads and read on the test's, without `mutex_`, hence atomic.
  std::atomic<int> requests_ = 0;
};

// The second body puts a new item in front, which moves "a" from index 0 to 1 and "b" from 1 to 2.
// Ids and marks that followed the position instead of the item would fail here.
TEST_F(RefreshFeed, ItemsKeepTheirIdsAndReadMarksAcrossRefreshes) {
  set_body(rss(item("a") + item("b")));
  serve();
  const json first = refresh();
  ASSERT_EQ(first.size(), 2u);
  mark_items(*store_, "feed-1", {first[0]["id"]}, true);

  set_body(rss(item("new") + item("a") + item("b")));
  const json second = refresh();
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["id"], first[0]["id"]);
  EXPECT_EQ(second[1]["read"], true);
  EXPECT_EQ(second[2]["id"], first[1]["id"]);
  EXPECT_EQ(second[2]["read"], false);
  EXPECT_EQ(feed_state(*store_, "feed-1").last_success, kNow);
}

TEST_F(RefreshFeed, AnswersStayWithinTheirBoundWhateverAnItemHolds) {
  // A JSON Feed item with 40 MiB of content_html (also its description, for
  // want of a summary), and an RSS item with 45 MiB of control characters.
  const std::string huge_json =
      R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[{"id":"big",)"
      R"("content_html":")" +
      std::string(40 << 20, 'h') + R"("},{"id":"small","content_text":"s"}]})";
  const std::string huge_rss =
      rss("<item><guid>big</guid><description>" + std::string(45 << 20, '\x01') +
          "</description></item>" + item("small"));
  serve();
  for (const std::string* body : {&huge_json, &huge_rss}) {
    set_body(*body);
    const Outcome limited =
        refresh_feed(*store_, server_.url("/feed"), "feed-1", RefreshKind::on_demand, {}, kNow, 10);
    ASSERT_TRUE(limited.ok) << limited.error;
    // Sizes are taken from the dumped text, since that is where escaping has already made the
    // strings longer.
    const std::string limited_text = limited.value().dump();
    EXPECT_LT(limited_text.size(), 2u << 20);
    EXPECT_EQ(limited.value()["items"].size(), 2u);
    // The same body again without a limit: the answer is now the bare list instead of an object
    // with `items`, and it has a looser bound, 3 MiB against 2 MiB.
    const Outcome whole =
        refresh_feed(*store_, server_.url("/feed"), "feed-1", RefreshKind::on_demand, {}, kNow + 1);
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_LT(whole.value().dump().size(), 3u << 20);
    EXPECT_EQ(whole.value().size(), 2u);
    // The store keeps no more than what it answers.
    EXPECT_LT(store_size(*store_).file_bytes, 8 << 20);
  }
}

// `serve()` sends no ETag or Last-Modified, so the second request gets a full 200 with the same
// bytes, not a 304. The count of 2 shows that the server was really asked, and the read mark that
// the stored items were answered.
TEST_F(RefreshFeed, AnUnchangedBodyIsAnsweredFromTheStore) {
  set_body(rss(item("a")));
  serve();
  const json first = refresh();
  mark_items(*store_, "feed-1", {first[0]["id"]}, true);
  const json second = refresh();
  EXPECT_EQ(second[0]["id"], first[0]["id"]);
  EXPECT_EQ(second[0]["read"], true);
  EXPECT_EQ(requests_, 2);
}

// Covers two kinds of failure in turn: a server that answers something other than a feed, and then
// no server at all. Neither may touch the items or `last_success`.
TEST_F(RefreshFeed, FailuresKeepTheStoredItemsAndAreRemembered) {
  set_body(rss(item("a")));
  serve();
  const json stored = refresh();
  set_body("<html>not a feed</html>");
  const Outcome broken = refresh_feed(*store_, server_.url("/feed"), "feed-1",
                                      RefreshKind::on_demand, {}, kNow + 1000);
  EXPECT_EQ(broken.error, "Unable to parse feed as RSS or Atom");
  server_.stop();
  const Outcome offline = refresh_feed(*store_, server_.url("/feed"), "feed-1",
                                       RefreshKind::on_demand, {}, kNow + 2000);
  EXPECT_TRUE(offline.error.starts_with("Failed to fetch feed: ")) << offline.error;

  EXPECT_EQ(json::parse(latest_items_json(*store_, "feed-1")), stored);
  const FeedState state = feed_state(*store_, "feed-1");
  EXPECT_EQ(state.last_success, kNow);
  // The later failure replaces the earlier one, so this is the time of the offline attempt and not
  // `kNow + 1000`.
  EXPECT_EQ(state.last_failure, kNow + 2000);
}

// One feed holds an item without a date and one dated through Dublin Core, so the fallback to the
// time of first sight can be seen to apply to the first alone.
TEST_F(RefreshFeed, AnItemWithoutADateKeepsTheTimeItWasFirstSeen) {
  const std::string undated = "<item><guid>u</guid><title>undated</title></item>";
  const std::string dublin_core =
      "<item><guid>d</guid><title>dated</title><dc:date>2009-12-15T10:20:00Z</dc:date></item>";
  const std::string head =
      R"(<?xml version="1.0"?><rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
      "<channel><title>C</title>";
  set_body(head + undated + dublin_core + "</channel></rss>");
  serve();
  const json first = refresh(RefreshKind::on_demand, kNow);
  ASSERT_EQ(first.size(), 2u);
  const std::string first_seen = feeds::format_utc(feeds::DateTime{kNow / 1000, 0, 0});
  EXPECT_EQ(first[0]["pubDate"], first_seen);
  // `pubDate` is filled in from the clock, while `pubDateRaw` stays null because the feed itself
  // gave no date.
  EXPECT_EQ(first[0]["pubDateRaw"], nullptr);
  EXPECT_EQ(first[1]["pubDate"], "2009-12-15T10:20:00Z");

  // A day later the feed changed; the undated item is still dated by its first sight.
  set_body(head + item("new") + undated + dublin_core + "</channel></rss>");
  const json later = refresh(RefreshKind::on_demand, kNow + 24 * 60 * 60 * 1000);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[0]["pubDate"],
            feeds::format_utc(feeds::DateTime{kNow / 1000 + 24 * 60 * 60, 0, 0}));
  EXPECT_EQ(later[1]["pubDate"], first_seen);
  EXPECT_EQ(later[2]["pubDate"], "2009-12-15T10:20:00Z");
  // The dates must come out of the store as they were answered; a first-seen time worked out only
  // for the answer would differ here.
  const json stored = json::parse(latest_items_json(*store_, "feed-1"));
  EXPECT_EQ(stored, later);
}

// A ttl is given in minutes. The fetch at 0 holds the timer until minute 60, so the background
// refresh at minute 59 answers null and the request count stays at 1.
TEST_F(RefreshFeed, BackgroundRefreshWaitsForTheFeedsTtl) {
  set_body(rss(item("a"), "<ttl>60</ttl>"));
  serve();
  refresh();
  EXPECT_EQ(refresh(RefreshKind::background, kNow + 59 * 60 * 1000), json());
  EXPECT_EQ(requests_, 1);
  // The refresh button still asks the server.
  refresh(RefreshKind::on_demand, kNow + 59 * 60 * 1000);
  EXPECT_EQ(requests_, 2);
  // The fetch on demand at minute 59 started a new wait of 60 minutes, up to minute 119. This
  // refresh comes at 61 + 59 = 120 minutes, just past it.
  EXPECT_EQ(refresh(RefreshKind::background, kNow + 61 * 60 * 1000 + 59 * 60 * 1000).size(), 1u);
  EXPECT_EQ(requests_, 3);
}

// --- Polite HTTP: conditional requests, waits, moves, compression ---

std::string gzipped(const std::string& text) {
  // In `deflateInit2`, 15 is the largest window, 32 KB, and the added 16 asks for a gzip header
  // and trailer instead of zlib's own.
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` has to follow the init call, since it depends on the chosen settings. With that
  // much room a single `deflate` with Z_FINISH completes, so no loop is needed, and `total_out`
  // then gives the length to trim to.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `size` works both ways: it goes in as the room in `out` and comes back as the number of bytes
// written, which the resize then uses.
std::string brotli(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A server that answers as a polite feed host does: ETag and Last-Modified,
// 304 for a matching pair, and whatever a test sets for /other paths.
class PoliteRefresh : public RefreshFeed {
 protected:
  // What one request carried. A header that was not sent reads as an empty string, so tests
  // compare with "" to show that a validator was left out.
  struct Seen {
    std::string path, user_agent, if_none_match, if_modified_since, accept_encoding;
  };
  void serve_conditional() {
    // The pattern matches every path, so `handler_` sees each request first and can tell them
    // apart by path; the paths it declines get the conditional answer below.
    server_.routes().Get(R"(/.*)",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           {
                             std::lock_guard lock(mutex_);
                             seen_.push_back({request.path, request.get_header_value("User-Agent"),
                                              request.get_header_value("If-None-Match"),
                                              request.get_header_value("If-Modified-Since"),
                                              request.get_header_value("Accept-Encoding")});
                             // `handler_` runs with `mutex_` held. It may therefore read `body_`
                             // directly, but must not lock the mutex itself, as a std::mutex
                             // cannot be taken twice by one thread. The enclosing block releases
                             // it before the second lock further down.
                             if (handler_ && handler_(request, response)) return;
                           }
                           const std::string etag = "\"v" + std::to_string(version_) + "\"";
                           response.set_header("ETag", etag);
                           response.set_header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
                           // The ETag alone decides; If-Modified-Since is only recorded. A test
                           // that changes the body must therefore raise `version_` as well, or a
                           // reader holding the old ETag gets a 304 and never sees the change.
                           if (request.get_header_value("If-None-Match") == etag) {
                             response.status = 304;
                             return;
                           }
                           std::lock_guard lock(mutex_);
                           response.set_content(body_, "application/rss+xml");
                         });
    server_.start();
  }
  Seen last_seen() {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? Seen{} : seen_.back();
  }
  // Uses "feed-1" whatever the path, so fetches of different paths share one stored state. It
  // hands back the whole Outcome, so that tests can look at errors too.
  Outcome fetch(const std::string& path, RefreshKind kind = RefreshKind::on_demand,
                Millis now = kNow, const feeds::FetchLimits& limits = {},
                std::optional<int> limit = std::nullopt) {
    return refresh_feed(*store_, server_.url(path), "feed-1", kind, limits, now, limit);
  }

  std::vector<Seen> seen_;
  // Returns true when it has answered the request in full, false to leave it to the conditional
  // answer. It may be left unset.
  std::function<bool(const httplib::Request&, httplib::Response&)> handler_;
  int version_ = 1;
};

TEST_F(PoliteRefresh, AsksWithTheStoredValidatorsAndA304AnswersFromTheStore) {
  set_body(rss(item("a") + item("b")));
  serve_conditional();
  const Outcome first = fetch("/feed");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(last_seen().if_none_match, "");
  EXPECT_EQ(last_seen().user_agent, "Quorvel RSS/" QUORVEL_VERSION);
  mark_items(*store_, "feed-1", {first.value()[1]["id"]}, true);

  // A 304 carries no body, so the two items and the read mark set in between can only come from
  // the store.
  const Outcome second = fetch("/feed", RefreshKind::on_demand, kNow + 1000);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(last_seen().if_none_match, "\"v1\"");
  EXPECT_EQ(last_seen().if_modified_since, "Mon, 01 Jan 2024 00:00:00 GMT");
  const json items = second.value();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], first.value()[0]["id"]);
  EXPECT_EQ(items[1]["read"], true);
  // A 304 counts as a success and moves the time forward.
  EXPECT_EQ(feed_state(*store_, "feed-1").last_success, kNow + 1000);

  // A changed feed answers 200 again and is read.
  version_ = 2;
  set_body(rss(item("c") + item("a")));
  EXPECT_EQ(fetch("/feed").value().size(), 2u);
  EXPECT_EQ(feed_state(*store_, "feed-1").etag, "\"v2\"");
}

TEST_F(PoliteRefresh, KeepsAndSendsBackOnlyPrintableValidatorsOfASaneLength) {
  set_body(rss(item("a")));
  std::string etag;  // what the server sends for the case being run
  std::string last_modified;
  handler_ = [&](const httplib::Request&, httplib::Response& response) {
    // Straight into the headers: the server's own check would refuse some of these.
    response.headers.emplace("ETag", etag);
    response.headers.emplace("Last-Modified", last_modified);
    response.set_content(body_, "application/rss+xml");
    return true;
  };
  serve_conditional();
  const std::string date = "Mon, 01 Jan 2024 00:00:00 GMT";
  // Both values of a row are good or both are bad, so one flag covers the pair. The length limit
  // is tried from both sides: 254 letters and two quotes make 256 bytes and are kept, 255 letters
  // make 257 and are dropped. The other rows hold control characters or bytes beyond ASCII.
  const struct {
    std::string etag, last_modified;
    bool kept;
  } cases[] = {
      {"W/\"v1\"", date, true},
      {"\"" + std::string(254, 'v') + "\"", date, true},  // 256 bytes
      {"\"a\rX-Injected: 1\"", date + "\x01", false},
      {"\"" + std::string(255, 'v') + "\"", date + "\x7f", false},
      {"\"caf\xC3\xA9\"", "\x1b[2J" + date, false},
      {"\"a\tb\"", "Mon, 01 Jan 2024\r00:00:00 GMT", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    etag = c.etag;
    last_modified = c.last_modified;
    // A feed id of its own for each case, so no validator kept from an earlier row can show up in
    // a later one.
    const std::string feed_id = "feed-" + std::to_string(++n);
    const Outcome first =
        refresh_feed(*store_, server_.url("/feed"), feed_id, RefreshKind::on_demand, {}, kNow);
    ASSERT_TRUE(first.ok) << n << ": " << first.error;
    const FeedState state = feed_state(*store_, feed_id);
    EXPECT_EQ(state.etag, c.kept ? c.etag : "") << n;
    EXPECT_EQ(state.last_modified, c.kept ? c.last_modified : "") << n;
    // The first fetch shows what is stored, this second one what is sent back. The handler ignores
    // validators and answers 200 both times.
    ASSERT_TRUE(refresh_feed(*store_, server_.url("/feed"), feed_id, RefreshKind::on_demand, {},
                             kNow + 1000)
                    .ok);
    EXPECT_EQ(last_seen().if_none_match, c.kept ? c.etag : "") << n;
    EXPECT_EQ(last_seen().if_modified_since, c.kept ? c.last_modified : "") << n;
  }
  // Validators stored before they were checked are not sent either.
  FeedState stored = feed_state(*store_, "feed-1");
  stored.etag = "\"a\rX-Injected: 1\"";
  stored.last_modified = date + "\n";
  // Written straight into the store, past the check made when an answer arrives, so only a check
  // at sending time can hold these values back.
  save_feed_state(*store_, "feed-1", stored);
  ASSERT_TRUE(
      refresh_feed(*store_, server_.url("/feed"), "feed-1", RefreshKind::on_demand, {}, kNow + 2000)
          .ok);
  EXPECT_EQ(last_seen().if_none_match, "");
  EXPECT_EQ(last_seen().if_modified_since, "");
}

TEST_F(PoliteRefresh, ABackgroundRefreshGivesUpSoonerOnADrippingServer) {
  // A whole feed of 10 KB sent 250 bytes every 100 ms: 2.5 KB a second,
  // above the floor of a fetch the user waits for and below that of a
  // timer's, for long enough that the floor is judged more than once.
  const std::string body = rss(item("a") + "<!--" + std::string(10'000, ' ') + "-->");
  handler_ = [body](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/rss+xml", [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          // The first piece goes out at once and the rest follow 100 ms apart: about 41 pieces, or
          // some four seconds in all. The `min` cuts the last piece to what is left.
          if (offset > 0) std::this_thread::sleep_for(100ms);
          sink.write(body.data() + offset, std::min<std::size_t>(250, body.size() - offset));
          return true;
        });
    return true;
  };
  serve_conditional();
  feeds::FetchLimits limits;
  // One second is well inside the four the transfer takes, so the speed is judged while bytes are
  // still coming.
  limits.low_speed_time = 1s;  // the same floors, judged over a shorter time
  const Outcome background = fetch("/feed", RefreshKind::background, kNow, limits);
  EXPECT_NE(background.error.find("Operation too slow"), std::string::npos) << background.error;
  // Same server, same limits and same time: only the kind differs, so it is what picks the lower
  // floor.
  const Outcome asked = fetch("/feed", RefreshKind::on_demand, kNow, limits);
  EXPECT_TRUE(asked.ok) << asked.error;
}

TEST_F(PoliteRefresh, MaxAgeHoldsBackgroundRefreshes) {
  set_body(rss(item("a")));
  handler_ = [this](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "public, max-age=600");
    response.set_content(body_, "application/rss+xml");
    return true;
  };
  serve_conditional();
  ASSERT_TRUE(fetch("/feed").ok);
  // max-age is in seconds, so 600 holds the timer for 600'000 ms. The test tries one second before
  // that and one second after.
  EXPECT_EQ(fetch("/feed", RefreshKind::background, kNow + 599'000).value(), json());
  EXPECT_EQ(fetch("/feed", RefreshKind::background, kNow + 599'000, {}, 10).value(), json())
      << "with a limit too, waiting answers null";
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_TRUE(fetch("/feed", RefreshKind::background, kNow + 601'000).ok);
  EXPECT_EQ(seen_.size(), 2u);
}

// An RSS feed whose items carry a date (`hour` o'clock on 2024-01-01) and a
// content, in the order given.
std::string dated_feed(const std::vector<std::pair<std::string, int>>& items) {
  std::string body =
      R"(<?xml version="1.0"?><rss version="2.0" )"
      R"(xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel><title>C</title>)";
  // The day is fixed, so `hour` alone sets the order by date. It is padded to two digits (2
  // becomes 02:00:00) and has to stay within 0 to 23. The markup in the content is escaped once,
  // so the parsed item holds real tags.
  for (const auto& [guid, hour] : items) {
    body += "<item><guid>" + guid + "</guid><title>" + guid + "</title><pubDate>Mon, 01 Jan 2024 " +
            (hour < 10 ? "0" : "") + std::to_string(hour) +
            ":00:00 GMT</pubDate><content:encoded>&lt;p&gt;all of " + guid +
            "&lt;/p&gt;</content:encoded></item>";
  }
  return body + "</channel></rss>";
}

std::vector<std::string> titles_of(const json& items) {
  std::vector<std::string> titles;
  for (const json& item : items) titles.push_back(item["title"]);
  return titles;
}

// Runs the same limited fetch down each way an answer can arise: a first 200, a 304, a 200 with
// unchanged bytes and a 200 with a new item. Each must equal what the store gives by itself.
TEST_F(PoliteRefresh, WithALimitAnswersTheNewestItemsAndTheFeedsFiguresOnEveryPath) {
  // Document order is not date order: the limit takes the newest by date.
  set_body(dated_feed({{"b", 2}, {"c", 3}, {"a", 1}}));
  serve_conditional();
  const auto fetch_newest = [&](Millis now) {
    const Outcome outcome = fetch("/feed", RefreshKind::on_demand, now, {}, 2);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    const json answer = outcome.ok ? outcome.value() : json::object();
    // What the tile would read from the store at start, member for member.
    EXPECT_EQ(answer, json::parse(stored_feed_json(stored_feed(*store_, "feed-1", 2))));
    // A limited answer leaves the content out, though the feed has one for every item; the
    // unlimited fetch at the end shows that it was stored.
    for (const json& item : answer.value("items", json::array())) {
      EXPECT_EQ(item["content"], nullptr) << item["title"];
    }
    return answer;
  };

  const std::string first_time = feeds::format_utc(feeds::DateTime{kNow / 1000, 0, 0});
  const json first = fetch_newest(kNow);
  EXPECT_EQ(first, json::parse(R"({"items":)" + first["items"].dump() +
                               R"(,"unreadCount":3,"lastSuccess":")" + first_time +
                               R"(","lastFailure":null,"movedTo":null})"))
      << "unread over the whole list, and the feed's figures";
  EXPECT_EQ(titles_of(first["items"]), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(first["items"][0]["read"], false);

  // 304: the stored answer, with the read mark set since.
  mark_items(*store_, "feed-1", {first["items"][0]["id"]}, true);
  // The mark on "c" brings the unread count from 3 to 2, although "a", one of those two, is not
  // among the items answered.
  const json unchanged = fetch_newest(kNow + 60'000);
  EXPECT_EQ(last_seen().if_none_match, "\"v1\"");
  EXPECT_EQ(titles_of(unchanged["items"]), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(unchanged["items"][0]["read"], true);
  EXPECT_EQ(unchanged["unreadCount"], 2);
  EXPECT_NE(unchanged["lastSuccess"], first["lastSuccess"]);

  // 200 with the same bytes: answered from the store as well.
  version_ = 2;
  EXPECT_EQ(fetch_newest(kNow + 120'000)["unreadCount"], 2);

  // A new item is merged and leads the answer; the unread count takes it in.
  version_ = 3;
  set_body(dated_feed({{"d", 4}, {"b", 2}, {"c", 3}, {"a", 1}}));
  // "d" at 4 o'clock pushes "b" out of the newest two. Unread are now "d", "b" and "a", which
  // makes 3, since "c" keeps its mark.
  const json grown = fetch_newest(kNow + 180'000);
  EXPECT_EQ(titles_of(grown["items"]), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(grown["unreadCount"], 3);

  // Without a limit: the whole list in the feed's order, content and all.
  const json whole = fetch("/feed").value();
  EXPECT_EQ(titles_of(whole), (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_EQ(whole[0]["content"], "<p>all of d</p>");
}

TEST_F(PoliteRefresh, RetryAfterBacksOffTheWholeHost) {
  handler_ = [](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/busy") return false;
    response.status = 429;
    response.set_header("Retry-After", "120");
    return true;
  };
  set_body(rss(item("a")));
  serve_conditional();
  const Outcome busy = fetch("/busy", RefreshKind::on_demand, kNow);
  EXPECT_TRUE(busy.error.starts_with("Failed to fetch feed: HTTP status client error (429"))
      << busy.error;
  // Retry-After is in seconds: 120 becomes 120'000 ms from the time of the request. The wait is
  // kept even though the fetch itself failed.
  EXPECT_EQ(feed_state(*store_, "feed-1").not_before, kNow + 120'000);

  // Another feed of that host waits too, without a request.
  const std::size_t asked = seen_.size();
  // "feed-2" has never been fetched and has no state of its own, so the wait can only come from
  // the host it shares with "feed-1". On demand this is an error the user can read; in the
  // background it is a silent null.
  const Outcome waiting = refresh_feed(*store_, server_.url("/feed"), "feed-2",
                                       RefreshKind::on_demand, {}, kNow + 60'000);
  EXPECT_TRUE(
      waiting.error.starts_with("Failed to fetch feed: the server asked readers to wait until "))
      << waiting.error;
  EXPECT_EQ(refresh_feed(*store_, server_.url("/feed"), "feed-2", RefreshKind::background, {},
                         kNow + 60'000)
                .value(),
            json());
  EXPECT_EQ(seen_.size(), asked);
  // One second past the wait the host is asked again, and exactly one request goes out.
  EXPECT_TRUE(refresh_feed(*store_, server_.url("/feed"), "feed-2", RefreshKind::on_demand, {},
                           kNow + 121'000)
                  .ok);
  EXPECT_EQ(seen_.size(), asked + 1);
}

TEST_F(PoliteRefresh, APermanentRedirectMovesTheFeedAndATemporaryOneDoesNot) {
  handler_ = [](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/old") {
      response.set_redirect("/older-hop", 301);
    } else if (request.path == "/older-hop") {
      response.set_redirect("/feed", 308);
    } else if (request.path == "/for-now") {
      response.set_redirect("/feed", 302);
    } else {
      return false;
    }
    return true;
  };
  set_body(rss(item("a")));
  serve_conditional();
  ASSERT_TRUE(fetch("/for-now").ok);
  EXPECT_EQ(feed_state(*store_, "feed-1").moved_to, "");
  // Two permanent hops, 301 and then 308, lead from /old over /older-hop to /feed. The address
  // kept is the end of the chain, not the first hop.
  ASSERT_TRUE(fetch("/old").ok);
  EXPECT_EQ(feed_state(*store_, "feed-1").moved_to, server_.url("/feed"));
  // The new address keeps the validators of the answer.
  ASSERT_TRUE(fetch("/feed").ok);
  EXPECT_EQ(last_seen().if_none_match, "\"v1\"");
}

TEST_F(PoliteRefresh, UnpacksGzipAndBrotliAndBoundsTheUnpackedSize) {
  const std::string feed = rss(item("packed"));
  const std::string bomb = gzipped(std::string(8 << 20, ' '));  // 8 MB of spaces, some kB packed
  handler_ = [&](const httplib::Request& request, httplib::Response& response) {
    const std::string packed = request.path == "/gzip"   ? gzipped(feed)
                               : request.path == "/br"   ? brotli(feed)
                               : request.path == "/bomb" ? bomb
                                                         : "";
    // Empty means a path this handler does not serve, which then gets the conditional answer.
    if (packed.empty()) return false;
    response.set_header("Content-Encoding", request.path == "/br" ? "br" : "gzip");
    response.set_content(packed, "application/rss+xml");
    return true;
  };
  serve_conditional();
  for (const char* path : {"/gzip", "/br"}) {
    const Outcome outcome = fetch(path);
    ASSERT_TRUE(outcome.ok) << path << ": " << outcome.error;
    EXPECT_EQ(outcome.value()[0]["title"], "packed") << path;
  }
  // `last_seen()` is the request for /br here; a single request offers both encodings, and the
  // server picks one.
  EXPECT_NE(last_seen().accept_encoding.find("gzip"), std::string::npos);
  EXPECT_NE(last_seen().accept_encoding.find("br"), std::string::npos);

  feeds::FetchLimits limits;
  // The packed body is only some kB, far below this limit of 1 MiB, so the fetch can fail only if
  // the bytes are counted as they are unpacked.
  limits.max_body_bytes = 1 << 20;
  const Outcome bombed = fetch("/bomb", RefreshKind::on_demand, kNow, limits);
  EXPECT_TRUE(bombed.error.starts_with("Failed to read feed content: ")) << bombed.error;
  EXPECT_NE(bombed.error.find("larger than the limit of 1 MB"), std::string::npos) << bombed.error;
}

}  // namespace
}  // namespace quorvel::items
