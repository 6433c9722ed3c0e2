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
#include "feeds/loopback_server.hpp"
#include "feeds/test_support.hpp"
#include "quorvel_version.h"

namespace quorvel {
namespace {

using feeds::FetchLimits;
using feeds::testing::LoopbackServer;
using feeds::testing::OrderedJson;
using feeds::testing::rss;
using namespace std::chrono_literals;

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
  bool wait() { return wait_for(10s); }
  // True when opened within `time`.
  bool wait_for(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A TCP socket bound to a free port on 127.0.0.1; closed when it goes.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0;
    socklen_t length = sizeof address_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool bound() const { return bound_; }
  int fd() const { return fd_; }
  const sockaddr_in& address() const { return address_; }
  int port() const { return ntohs(address_.sin_port); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

 private:
  int fd_;
  sockaddr_in address_{};
  bool bound_ = false;
};

// A loopback port where nothing listens.
int refused_port() { return LoopbackSocket().port(); }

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
  return outcome.ok ? OrderedJson::parse(outcome.reply_json()) : OrderedJson::array();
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

TEST_F(FetchRssFeed, TakesOnlyASuccessfulStatusForTheFeed) {
  const struct {
    std::string path;
    int status;
    std::string body;
    std::string error;  // empty: the feed's items
  } cases[] = {
      {"/missing", 404, "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>",
       "HTTP status client error (404 Not Found)"},
      // An error page that happens to parse is still an error page.
      {"/broken", 500, kFeed, "HTTP status server error (500 Internal Server Error)"},
      {"/gone", 410, kFeed, "HTTP status client error (410 Gone)"},
      // A redirection without a target cannot be followed.
      {"/see-other", 303, kFeed, "HTTP status redirection (303 See Other)"},
      {"/partial", 203, kFeed, ""},
      {"/nothing", 204, "", "Unable to parse feed as RSS or Atom"},
      {"/empty", 200, "", "Unable to parse feed as RSS or Atom"},
  };
  for (const auto& c : cases) {
    server_.routes().Get(c.path, [&](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      if (!c.body.empty()) response.set_content(c.body, "application/rss+xml");
    });
  }
  server_.start();
  for (const auto& c : cases) {
    const Outcome outcome = fetch_rss_feed(server_.url(c.path), "f");
    if (c.error.empty()) {
      EXPECT_EQ(title_of(outcome), "Hello") << c.path;
    } else if (c.error.starts_with("HTTP")) {
      EXPECT_EQ(outcome.error,
                "Failed to fetch feed: " + c.error + " for url (" + server_.url(c.path) + ")");
    } else {
      EXPECT_EQ(outcome.error, c.error) << c.path;
    }
  }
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
  const LoopbackSocket listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_EQ(listen(listener.fd(), 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<const sockaddr*>(&listener.address()), sizeof(sockaddr_in));
    fillers.push_back(filler);
  }
  std::this_thread::sleep_for(50ms);
  FetchLimits limits;
  limits.connect_timeout = 300ms;
  const std::string url = listener.url();
  const Outcome outcome = fetch_rss_feed_with_limits(url, "f", limits);
  EXPECT_EQ(outcome.error, "Failed to fetch feed: error sending request for url (" + url +
                               "): no connection within the limit of 300 ms");
  for (int fd : fillers) close(fd);
}

TEST_F(FetchRssFeed, GivesUpOnAServerThatStallsDripsOrNeverEnds) {
  // Sends `bytes` every `pause` until the test ends.
  const auto drip = [&](std::size_t bytes, std::chrono::milliseconds pause) {
    return [&, bytes, pause](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/rss+xml", [&, bytes, pause](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0 && gate_.wait_for(pause)) return false;
            const std::string part(bytes, ' ');
            sink.write(part.data(), part.size());
            return true;
          });
    };
  };
  server_.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    gate_.wait();
    response.set_content(kFeed, "application/rss+xml");
  });
  server_.routes().Get("/stalls-midway", drip(1, 60s));
  server_.routes().Get("/two-bytes-a-second", drip(1, 500ms));
  server_.routes().Get("/endless", drip(200, 50ms));
  server_.start();

  FetchLimits slow_for_a_second;
  slow_for_a_second.low_speed_time = 1s;
  // Fast enough for any floor, but never done.
  FetchLimits short_deadline;
  short_deadline.deadline = 1500ms;
  short_deadline.low_speed_bytes_per_second = 1;
  const struct {
    std::string path;
    FetchLimits limits;
    std::string error;
  } cases[] = {
      {"/silent", slow_for_a_second,
       "Failed to fetch feed: error sending request for url (" + server_.url("/silent") +
           "): Operation too slow"},
      {"/stalls-midway", slow_for_a_second,
       "Failed to read feed content: request or response body error for url (" +
           server_.url("/stalls-midway") + "): Operation too slow"},
      // The default floor is well above a drip.
      {"/two-bytes-a-second", slow_for_a_second,
       "Failed to read feed content: request or response body error for url (" +
           server_.url("/two-bytes-a-second") + "): Operation too slow"},
      {"/endless", short_deadline,
       "Failed to read feed content: request or response body error for url (" +
           server_.url("/endless") + "): the fetch took longer than the limit of 1500 ms"},
      {"/silent", short_deadline,
       "Failed to fetch feed: error sending request for url (" + server_.url("/silent") +
           "): the fetch took longer than the limit of 1500 ms"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = fetch_rss_feed_with_limits(server_.url(c.path), "f", c.limits);
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << c.path << " gave " << outcome.error;
  }
}

TEST_F(FetchRssFeed, RequestsAnAddressAsABrowserWould) {
  std::vector<std::string> targets;
  std::mutex targets_mutex;
  server_.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(targets_mutex);
    targets.push_back(request.target);
    response.set_content(kFeed, "application/rss+xml");
  });
  server_.start();
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  const struct {
    std::string url;
    std::string target;
  } cases[] = {
      {"http://" + host + "/a b.xml", "/a%20b.xml"},
      {"http://" + host + "/feed?q=a b", "/feed?q=a%20b"},
      {"http://" + host + "/\"<>?\"<>'", "/%22%3C%3E?%22%3C%3E%27"},
      {"http:\\\\" + host + "\\dir\\feed.xml", "/dir/feed.xml"},
      {" http://" + host + "/caf\xC3\xA9#part ", "/caf%C3%A9"},
      {"http://" + host + "/a/%2e%2e/b", "/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(title_of(fetch_rss_feed(c.url, "f")), "Hello") << c.url;
    std::lock_guard lock(targets_mutex);
    EXPECT_EQ(targets.empty() ? "(none)" : targets.back(), c.target) << c.url;
  }
}

TEST(HttpGet, GivesTheFinalResponsesStatusHeadersAndAddress) {
  LoopbackServer server;
  server.routes().Get("/old", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Hop", "first");
    response.set_redirect("/new", 301);
  });
  server.routes().Get("/new", [](const httplib::Request&, httplib::Response& response) {
    response.status = 203;
    response.set_header("ETag", "\"v1\"");
    response.set_content(kFeed, "application/rss+xml; charset=utf-8");
  });
  server.start();
  const auto response = feeds::http_get({server.url("/old"), FetchLimits{}});
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status, 203);
  EXPECT_EQ(response->reason, "Non-Authoritative Information");
  EXPECT_EQ(response->url, server.url("/new"));
  EXPECT_EQ(response->header("etag"), "\"v1\"");
  EXPECT_EQ(response->header("X-Hop"), std::nullopt);
  EXPECT_EQ(response->content_type, "application/rss+xml; charset=utf-8");
  EXPECT_EQ(response->body, kFeed);
}

TEST(HttpGet, RefusesAnEndlessResponseHead) {
  // A server that sends header lines for as long as anyone reads them.
  const LoopbackSocket listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_EQ(listen(listener.fd(), 1), 0);
  std::thread server([fd = listener.fd()] {
    const int connection = accept(fd, nullptr, nullptr);
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100; ++i) head += "X-Filler: " + std::string(100, 'x') + "\r\n";
    ssize_t sent = send(connection, head.data(), 17, MSG_NOSIGNAL);
    while (sent > 0) sent = send(connection, head.data() + 17, head.size() - 17, MSG_NOSIGNAL);
    close(connection);
  });
  const std::string url = listener.url();
  const auto response = feeds::http_get({url, FetchLimits{}});
  server.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, feeds::HttpFailure::Kind::request);
  // libcurl's own bound on the head (300 KB) ends it.
  EXPECT_TRUE(
      response.error().description.starts_with("error sending request for url (" + url + "): "))
      << response.error().description;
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

TEST_F(FetchRssFeed, SendsItsNameCompressionAndBasicCredentialsButNoCookies) {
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
  ASSERT_EQ(seen.count("User-Agent"), 1u);
  EXPECT_EQ(seen.find("User-Agent")->second, "Quorvel RSS/" QUORVEL_VERSION);
  EXPECT_EQ(seen.count("Cookie"), 0u);
  ASSERT_EQ(seen.count("Accept-Encoding"), 1u);
  EXPECT_EQ(seen.find("Accept-Encoding")->second, "gzip, br");
  EXPECT_EQ(seen.count("If-None-Match"), 0u);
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
