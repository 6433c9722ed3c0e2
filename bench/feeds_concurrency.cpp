// 100 overlapping fetch_rss_feed calls against a loopback server that
// delays every answer by 300 ms, next to one such call.
//
// The server is a plain one written here: it must take 100 connections at
// once, more than the listen queue of cpp-httplib's server holds.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feeds/fetch_rss_feed.hpp"
#include "feeds_generate.hpp"

namespace {

// Also sets the listen backlog below, 4 * 100 = 400, so raising the number of overlapping calls
// raises the queue with it.
constexpr int kOverlapping = 100;

// One thread accepts, and each connection gets a thread of its own, so the delays of overlapping
// requests run side by side instead of adding up.
class SlowServer {
 public:
  SlowServer() {
    const std::string feed = quorvel::bench::generated_rss(32 * 1024);
    // Built before any thread starts and only read afterwards, which is why the connection threads
    // share it without a lock.
    response_ =
        "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml; charset=utf-8\r\nContent-Length: " +
        std::to_string(feed.size()) + "\r\nConnection: close\r\n\r\n" + feed;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one; getsockname below reads it back
    // for url().
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4 * kOverlapping);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~SlowServer() {
    // Shutdown wakes the acceptor out of its blocking accept, which then returns a negative value
    // and ends the loop. The acceptor is joined before the connection threads, so that
    // connections_ can no longer grow while it is walked.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& thread : connections_) thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

 private:
  void accept_all() {
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, connection] { answer(connection); });
    }
  }
  void answer(int connection) {
    std::string request;
    char buffer[4096];
    // A request may arrive in pieces, so reading goes on until the blank line that ends its
    // headers.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (std::size_t sent = 0; sent < response_.size();) {
      // A write may take just part of the response; the loop goes on from the first unsent byte.
      const ssize_t wrote = write(connection, response_.data() + sent, response_.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    close(connection);
  }

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// Every call on a thread of its own, as the command bridge starts them.
void fetch_overlapping(benchmark::State& state) {
  // Set up outside the timed loop, so generating the feed is not measured.
  SlowServer server;
  const int calls = static_cast<int>(state.range(0));
  const std::string url = server.url();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    // Not vector<bool>: that packs flags into shared words, and threads setting neighbouring flags
    // would race.
    std::vector<char> ok(static_cast<std::size_t>(calls), 0);
    for (int i = 0; i < calls; ++i) {
      threads.emplace_back([&, i] { ok[i] = quorvel::fetch_rss_feed(url, "feed").ok; });
    }
    for (std::thread& thread : threads) thread.join();
    for (char answered : ok) {
      if (!answered) state.SkipWithError("a fetch failed");
    }
  }
  state.counters["calls"] = calls;
}

}  // namespace

// Real time, because the measuring thread mostly waits in join and its CPU time would hide the
// delay. Were the 100 calls run one by one, the delays alone would take 100 * 0.3 = 30 s.
BENCHMARK(fetch_overlapping)
    ->Arg(1)
    ->Arg(kOverlapping)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
