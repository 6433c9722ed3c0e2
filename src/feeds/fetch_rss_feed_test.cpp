// fetch_rss_feed against real HTTP servers on 127.0.0.1.

#include "feeds/fetch_rss_feed.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "feeds/http_client.hpp"
#include "feeds/test_support.hpp"

namespace quorvel {
namespace {

using feeds::FetchLimits;
using feeds::testing::OrderedJson;
using feeds::testing::rss;
using namespace std::chrono_literals;

// The tests talk to loopback servers; a proxy set in the environment of the
// machine running them must not get in between.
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

// Sets an environment variable for the life of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// Holds a handler back until the test lets it go (or ten seconds pass).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
  }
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
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A loopback port where nothing listens.
int refused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string utf16(const std::u16string& text, bool big_endian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

const std::string kFeed = rss("<item><title>Hello</title><link>http://example.com/1</link></item>");

OrderedJson items_of(const Outcome& outcome) {
  EXPECT_TRUE(outcome.ok) << outcome.error;
  return outcome.ok ? OrderedJson::parse(outcome.json_text) : OrderedJson::array();
}

std::string title_of(const Outcome& outcome) {
  const OrderedJson items = items_of(outcome);
  return items.size() == 1 ? items[0]["title"].get<std::string>() : "(" + items.dump() + ")";
}

class FetchRssFeed : public ::testing::Test {
 protected:
  void TearDown() override {
    gate_.open();
    server_.stop();
  }

  LoopbackServer server_;
  Gate gate_;
};

TEST_F(FetchRssFeed, FollowsTenRedirectsButNotEleven) {
  server_.routes().Get(
      R"(/hop/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0) {
          response.set_content(kFeed, "application/rss+xml");
        } else {
          response.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 301);
        }
      });
  server_.start();
  EXPECT_EQ(title_of(fetch_rss_feed(server_.url("/hop/10"), "f")), "Hello");
  const Outcome eleven = fetch_rss_feed(server_.url("/hop/11"), "f");
  ASSERT_FALSE(eleven.ok);
  EXPECT_TRUE(eleven.error.starts_with("Failed to fetch feed: error following redirect for url (" +
                                       server_.url("/hop/")))
      << eleven.error;
}

TEST_F(FetchRssFeed, ParsesTheBodyWhateverTheStatus) {
  server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>",
                         "text/html");
  });
  server_.routes().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content(kFeed, "application/rss+xml");
  });
  server_.routes().Get("/empty", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/rss+xml");
  });
  server_.start();
  const Outcome missing = fetch_rss_feed(server_.url("/missing"), "f");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Unable to parse feed as RSS or Atom");
  EXPECT_EQ(title_of(fetch_rss_feed(server_.url("/broken"), "f")), "Hello");
  EXPECT_EQ(fetch_rss_feed(server_.url("/empty"), "f").error,
            "Unable to parse feed as RSS or Atom");
}

TEST_F(FetchRssFeed, DecodesByCharsetLabelOrByteOrderMark) {
  const std::u16string feed16 =
      u"<rss><channel><item><title>caf\u00E9</title></item></channel></rss>";
  const struct {
    const char* content_type;
    std::string body;
  } cases[] = {
      {"text/xml; charset=ISO-8859-1",
       "<rss><channel><item><title>caf\xE9</title></item></channel></rss>"},
      {"application/rss+xml; charset=\"latin1\"",
       "<rss><channel><item><title>caf\xE9</title></item></channel></rss>"},
      {"application/rss+xml",
       "<rss><channel><item><title>caf\xC3\xA9</title></item></channel></rss>"},
      {"text/xml; charset=bogus",
       "<rss><channel><item><title>caf\xC3\xA9</title></item></channel></rss>"},
      {"text/xml; charset=utf-8", "\xFF\xFE" + utf16(feed16, false)},
      {"text/xml; charset=ISO-8859-1", "\xFE\xFF" + utf16(feed16, true)},
      {"text/xml; charset=utf-16be", utf16(feed16, true)},
      {"text/xml; charset=windows-1252",
       "\xEF\xBB\xBF<rss><channel><item><title>caf\xC3\xA9</title></item></channel></rss>"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server_.routes().Get("/charset/" + std::to_string(i),
                         [&, i](const httplib::Request&, httplib::Response& response) {
                           response.set_content(cases[i].body, cases[i].content_type);
                         });
  }
  server_.start();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(title_of(fetch_rss_feed(server_.url("/charset/" + std::to_string(i)), "f")),
              "caf\u00E9")
        << cases[i].content_type;
  }
}

TEST_F(FetchRssFeed, RefusesAddressesThatAreNotHttpOrHttps) {
  server_.routes().Get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("ftp://127.0.0.1/feed.xml");
  });
  server_.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/hostname");
  });
  server_.start();
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"example", "Failed to fetch feed: builder error: relative URL without a base"},
      {"", "Failed to fetch feed: builder error: relative URL without a base"},
      {"ftp://127.0.0.1/feed.xml",
       "Failed to fetch feed: builder error for url (ftp://127.0.0.1/feed.xml): URL scheme is not "
       "allowed"},
      {"file:///etc/hostname",
       "Failed to fetch feed: builder error for url (file:///etc/hostname): URL scheme is not "
       "allowed"},
      {"http://", "Failed to fetch feed: builder error: "},
      {server_.url("/to-ftp"),
       "Failed to fetch feed: error following redirect for url (ftp://127.0.0.1/"},
      {server_.url("/to-file"), "Failed to fetch feed: error following redirect for url (file:///"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = fetch_rss_feed(c.url, "f");
    EXPECT_FALSE(outcome.ok) << c.url;
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << c.url << " gave " << outcome.error;
  }
}

TEST_F(FetchRssFeed, SaysWhenNoServerAnswers) {
  const std::string url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/feed";
  const Outcome outcome = fetch_rss_feed(url, "f");
  EXPECT_TRUE(outcome.error.starts_with("Failed to fetch feed: error sending request for url (" +
                                        url + "): "))
      << outcome.error;
}

TEST_F(FetchRssFeed, GivesUpOnAConnectionThatIsNeverAccepted) {
  // A listening socket whose queue is full leaves further connections
  // unanswered, as a dead host would.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  std::this_thread::sleep_for(50ms);
  FetchLimits limits;
  limits.connect_timeout = 300ms;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  const Outcome outcome = fetch_rss_feed_with_limits(url, "f", limits);
  EXPECT_TRUE(outcome.error.starts_with("Failed to fetch feed: error sending request for url (" +
                                        url + "): "))
      << outcome.error;
  EXPECT_NE(outcome.error.find("Timeout"), std::string::npos) << outcome.error;
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST_F(FetchRssFeed, GivesUpOnAServerThatStalls) {
  server_.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    gate_.wait();
    response.set_content(kFeed, "application/rss+xml");
  });
  server_.routes().Get("/stalls-midway", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/rss+xml", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset == 0) {
            sink.write(kFeed.data(), 1);  // one byte: curl averages the speed over a few seconds
            return true;
          }
          gate_.wait();
          sink.done();
          return true;
        });
  });
  server_.start();
  FetchLimits limits;
  limits.stall_timeout = 1s;
  const Outcome silent = fetch_rss_feed_with_limits(server_.url("/silent"), "f", limits);
  EXPECT_TRUE(silent.error.starts_with("Failed to fetch feed: error sending request for url (" +
                                       server_.url("/silent") + "): Operation too slow"))
      << silent.error;
  const Outcome midway = fetch_rss_feed_with_limits(server_.url("/stalls-midway"), "f", limits);
  EXPECT_TRUE(midway.error.starts_with(
      "Failed to read feed content: request or response body error for url (" +
      server_.url("/stalls-midway") + "): Operation too slow"))
      << midway.error;
}

TEST_F(FetchRssFeed, RefusesABodyLargerThanTheLimit) {
  // A valid feed of exactly 4096 bytes, padded with a comment.
  std::string exact = kFeed + "<!--";
  exact += std::string(4096 - exact.size() - 3, '.') + "-->";
  const std::string large = exact + std::string(1, ' ');
  server_.routes().Get("/exact", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(exact, "application/rss+xml");
  });
  server_.routes().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(large, "application/rss+xml");
  });
  server_.routes().Get("/large-chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/rss+xml", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset < large.size()) {
            sink.write(large.data() + offset, std::min<std::size_t>(1000, large.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });
  server_.start();
  FetchLimits limits;
  limits.max_body_bytes = 4096;
  EXPECT_EQ(title_of(fetch_rss_feed_with_limits(server_.url("/exact"), "f", limits)), "Hello");
  for (const char* path : {"/large", "/large-chunked"}) {
    const Outcome outcome = fetch_rss_feed_with_limits(server_.url(path), "f", limits);
    EXPECT_EQ(outcome.error,
              "Failed to read feed content: request or response body error for url (" +
                  server_.url(path) + "): the body is larger than the limit of 4096 bytes");
  }
}

TEST_F(FetchRssFeed, AnswersEachCallInItsOwnTime) {
  Gate first_arrived;
  server_.routes().Get("/first", [&](const httplib::Request&, httplib::Response& response) {
    first_arrived.open();
    gate_.wait();
    response.set_content(rss("<item><title>first</title></item>"), "application/rss+xml");
  });
  server_.routes().Get("/second", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(rss("<item><title>second</title></item>"), "application/rss+xml");
  });
  server_.start();
  auto first =
      std::async(std::launch::async, [&] { return fetch_rss_feed(server_.url("/first"), "f"); });
  ASSERT_TRUE(first_arrived.wait());
  EXPECT_EQ(title_of(fetch_rss_feed(server_.url("/second"), "f")), "second");
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  gate_.open();
  EXPECT_EQ(title_of(first.get()), "first");
}

TEST_F(FetchRssFeed, SendsOnlyTheClientsDefaultHeadersAndBasicCredentials) {
  httplib::Headers seen;
  server_.routes().Get("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "session=1; Path=/");
    response.set_redirect("/private");
  });
  server_.routes().Get(
      "/private", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request.headers;
        if (request.get_header_value("Authorization") != "Basic dXNlcjpwYTpzcw==") {  // user, pa:ss
          response.status = 401;
          return;
        }
        response.set_content(kFeed, "application/rss+xml");
      });
  server_.routes().Get(
      R"(/hop/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect("/hop/" + std::to_string(std::stoi(request.matches[1]) + 1));
      });
  server_.start();
  const std::string with_credentials =
      "http://user:pa%3Ass@127.0.0.1:" + std::to_string(server_.port());
  EXPECT_EQ(title_of(fetch_rss_feed(with_credentials + "/login", "f")), "Hello");
  EXPECT_EQ(seen.count("User-Agent"), 0u);
  EXPECT_EQ(seen.count("Cookie"), 0u);
  EXPECT_EQ(seen.count("Accept-Encoding"), 0u);
  EXPECT_EQ(seen.count("Referer"), 0u);
  ASSERT_EQ(seen.count("Accept"), 1u);
  EXPECT_EQ(seen.find("Accept")->second, "*/*");
  // Failures name the address without the password.
  const Outcome failed = fetch_rss_feed(with_credentials + "/hop/0", "f");
  EXPECT_TRUE(failed.error.starts_with("Failed to fetch feed: error following redirect"))
      << failed.error;
  EXPECT_EQ(failed.error.find("pa%3Ass"), std::string::npos) << failed.error;
}

TEST_F(FetchRssFeed, GoesThroughTheProxyOfTheEnvironment) {
  LoopbackServer lower_proxy;
  std::string requested;
  server_.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    requested = request.target;
    response.set_content(rss("<item><title>via HTTP_PROXY</title></item>"), "application/rss+xml");
  });
  lower_proxy.routes().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(rss("<item><title>via http_proxy</title></item>"), "application/rss+xml");
  });
  server_.start();
  lower_proxy.start();
  // Nothing listens at the feed's own address: only a proxy can answer.
  const std::string feed_url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/feed.xml";
  {
    ScopedEnv upper("HTTP_PROXY", server_.url(""));
    EXPECT_EQ(title_of(fetch_rss_feed(feed_url, "f")), "via HTTP_PROXY");
    EXPECT_EQ(requested, feed_url);
    {
      ScopedEnv lower("http_proxy", lower_proxy.url(""));
      EXPECT_EQ(title_of(fetch_rss_feed(feed_url, "f")), "via http_proxy");
    }
    for (const char* no_proxy : {"NO_PROXY", "no_proxy"}) {
      ScopedEnv bypass(no_proxy, "127.0.0.1");
      const Outcome direct = fetch_rss_feed(feed_url, "f");
      EXPECT_TRUE(direct.error.starts_with("Failed to fetch feed: error sending request"))
          << direct.error;
    }
  }
  {
    ScopedEnv all("ALL_PROXY", server_.url(""));
    EXPECT_EQ(title_of(fetch_rss_feed(feed_url, "f")), "via HTTP_PROXY");
  }
}

}  // namespace
}  // namespace quorvel
