// Refreshing feeds through the item store, against HTTP servers on 127.0.0.1.

#include "items/feed_refresh.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace quorvel::items {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
  }
};
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

class LoopbackServer {
 public:
  ~LoopbackServer() { stop(); }
  httplib::Server& routes() { return server_; }
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

std::string rss(const std::string& items, const std::string& channel_extra = "") {
  return R"(<?xml version="1.0"?><rss version="2.0"><channel><title>C</title>)" + channel_extra +
         items + "</channel></rss>";
}

std::string item(const std::string& guid) {
  return "<item><guid>" + guid + "</guid><title>" + guid + "</title></item>";
}

constexpr Millis kNow = 1'750'000'000'000;

class RefreshFeed : public ::testing::Test {
 protected:
  RefreshFeed() {
    char pattern[] = "/tmp/feed-refresh-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    store_ = open_item_store(dir_ / kItemStoreFileName).store;
  }
  ~RefreshFeed() override {
    server_.stop();
    store_.reset();
    fs::remove_all(dir_);
  }

  // Serves `body()` at /feed and counts the requests.
  void serve() {
    server_.routes().Get("/feed", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      std::lock_guard lock(mutex_);
      response.set_content(body_, "application/rss+xml");
    });
    server_.start();
  }
  void set_body(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }

  json refresh(RefreshKind kind = RefreshKind::on_demand, Millis now = kNow) {
    const Outcome outcome = refresh_feed(*store_, server_.url("/feed"), "feed-1", kind, {}, now);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    if (!outcome.ok) return json();
    return outcome.json_text.empty() ? outcome.value : json::parse(outcome.json_text);
  }

  fs::path dir_;
  ItemStorePtr store_;
  LoopbackServer server_;
  std::mutex mutex_;
  std::string body_;
  std::atomic<int> requests_ = 0;
};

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
  EXPECT_EQ(state.last_failure, kNow + 2000);
}

TEST_F(RefreshFeed, BackgroundRefreshWaitsForTheFeedsTtl) {
  set_body(rss(item("a"), "<ttl>60</ttl>"));
  serve();
  refresh();
  EXPECT_EQ(refresh(RefreshKind::background, kNow + 59 * 60 * 1000), json());
  EXPECT_EQ(requests_, 1);
  // The refresh button still asks the server.
  refresh(RefreshKind::on_demand, kNow + 59 * 60 * 1000);
  EXPECT_EQ(requests_, 2);
  EXPECT_EQ(refresh(RefreshKind::background, kNow + 61 * 60 * 1000 + 59 * 60 * 1000).size(), 1u);
  EXPECT_EQ(requests_, 3);
}

}  // namespace
}  // namespace quorvel::items
