// 100 overlapping fetch_rss_feed calls against a loopback server that
// delays every answer by 300 ms, next to one such call.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "feeds/fetch_rss_feed.hpp"
#include "feeds_generate.hpp"

namespace {

constexpr int kOverlapping = 100;

struct SlowServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string feed = quorvel::bench::generated_rss(32 * 1024);

  SlowServer() {
    server.new_task_queue = [] { return new httplib::ThreadPool(kOverlapping + 8); };
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      response.set_content(feed, "application/rss+xml; charset=utf-8");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowServer() {
    server.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/slow"; }
};

SlowServer& slow_server() {
  static SlowServer server;
  return server;
}

// Every call on a thread of its own, as the command bridge starts them.
void fetch_overlapping(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  const std::string url = slow_server().url();
  for (auto _ : state) {
    std::vector<std::thread> threads;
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

BENCHMARK(fetch_overlapping)
    ->Arg(1)
    ->Arg(kOverlapping)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
