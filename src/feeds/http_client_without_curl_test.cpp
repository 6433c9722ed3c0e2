// Fetching when libcurl cannot be used: run with LD_LIBRARY_PATH naming a
// folder whose libcurl.so.4 is broken (an empty file, or a library without
// curl's functions), so the program's own load of it fails.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "feeds/fetch_rss_feed.hpp"
#include "feeds/http_client.hpp"
#include "feeds/loopback_server.hpp"
#include "feeds/test_support.hpp"

namespace quorvel {
namespace {

TEST(FetchWithoutCurl, EveryFetchFailsWithTheLoadersReasonAndReachesNoServer) {
  feeds::testing::LoopbackServer server;
  std::atomic<int> requests = 0;
  server.routes().Get("/feed.xml", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content(feeds::testing::rss("<item><title>A</title></item>"),
                         "application/rss+xml");
  });
  server.start();
  const std::string port = std::to_string(server.port());
  feeds::preload_http_client();

  // The cause names the file the loader found; the address loses its
  // credentials as in every other failure.
  const std::string expected_start =
      "Failed to fetch feed: error sending request for url (http://127.0.0.1:" + port +
      "/feed.xml): the HTTP library ";
  for (const std::string& url : {"http://127.0.0.1:" + port + "/feed.xml",
                                 "http://user:secret@127.0.0.1:" + port + "/feed.xml"}) {
    SCOPED_TRACE(url);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome outcome = fetch_rss_feed(url, "feed-1");
      ASSERT_FALSE(outcome.ok);
      EXPECT_TRUE(outcome.error.starts_with(expected_start)) << outcome.error;
      EXPECT_NE(outcome.error.find("libcurl.so.4"), std::string::npos) << outcome.error;
      EXPECT_EQ(outcome.error.find("secret"), std::string::npos) << outcome.error;
    }
  }
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace quorvel
