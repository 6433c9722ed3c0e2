#pragma once
// For tests that fetch from real HTTP servers on 127.0.0.1: a cpp-httplib
// server on a free loopback port, run on its own thread, and a test
// environment that keeps the machine's proxy settings out of the way.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quorvel::feeds::testing {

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
inline const auto* const kNoProxyEnvironment =
    ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Routes are added before start(); stops (joining its thread) when it goes.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Enough workers for tests that hold a few requests open at once.
    server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
  }
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& routes() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

}  // namespace quorvel::feeds::testing
