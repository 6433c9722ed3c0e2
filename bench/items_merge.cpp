// Merge throughput of the item store: a 1,000-item feed read and folded into
// the store (first time, and again unchanged but re-parsed), next to the
// reading alone; and one whole fetch over loopback with and without the
// store, which gives the store's share of a fetch's time. Last, SQLite's
// memory over refresh rounds as the program makes them.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "feeds/feed_reader.hpp"
#include "feeds/fetch_rss_feed.hpp"
#include "items/feed_refresh.hpp"
#include "items/item_store.hpp"
#include "items_generate.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

constexpr int kItems = 1000;
const std::string kFeed = bench::numbered_rss(0, kItems);

struct TempStore {
  fs::path dir;
  items::ItemStorePtr store;
  TempStore() {
    char pattern[] = "/tmp/items-bench-XXXXXX";
    dir = mkdtemp(pattern);
    store = items::open_item_store(dir / items::kItemStoreFileName).store;
  }
  ~TempStore() {
    store.reset();
    fs::remove_all(dir);
  }
};

std::string merge_once(items::ItemStore& store, const std::string& feed_id) {
  items::FeedMerge merge(store, feed_id, items::now_millis());
  feeds::for_each_feed_item(kFeed, "application/rss+xml", feed_id,
                            [&merge](feeds::FeedItem& item) { merge.add(item); });
  return merge.finish();
}

void ReadOnly(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(feeds::read_feed(kFeed, "application/rss+xml", "f"));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond);

void MergeNewFeed(benchmark::State& state) {
  TempStore temp;
  int feed = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(merge_once(*temp.store, "f" + std::to_string(feed++)));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(MergeNewFeed)->Unit(benchmark::kMillisecond);

void MergeKnownItems(benchmark::State& state) {
  TempStore temp;
  merge_once(*temp.store, "f");
  for (auto _ : state) benchmark::DoNotOptimize(merge_once(*temp.store, "f"));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(MergeKnownItems)->Unit(benchmark::kMillisecond);

// One fetch over loopback: the server's body changes every time (a counter
// in the channel), so the store parses and merges each one.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  int served = 0;
  Server() {
    http.Get("/feed", [this](const httplib::Request&, httplib::Response& response) {
      std::string body = kFeed;
      body.insert(body.find("<title>"), "<!-- " + std::to_string(++served) + " -->");
      response.set_content(body, "application/rss+xml");
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    http.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/feed"; }
};

void FetchWithoutStore(benchmark::State& state) {
  Server server;
  for (auto _ : state) benchmark::DoNotOptimize(fetch_rss_feed(server.url(), "f"));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(FetchWithoutStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void FetchThroughStore(benchmark::State& state) {
  Server server;
  TempStore temp;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        items::refresh_feed(*temp.store, server.url(), "f", items::RefreshKind::on_demand));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(FetchThroughStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 refresh rounds of 20 feeds × 50 items, each round bringing one new
// item per feed (merged, then read back as a tile asks for it), with
// SQLite's heap and its page cache's share after the first round and the
// last: what the store's memory does while its file grows.
void RefreshRoundsMemory(benchmark::State& state) {
  constexpr int kFeeds = 20;
  constexpr int kFeedItems = 50;
  constexpr int kRounds = 100;
  for (auto _ : state) {
    TempStore temp;
    const auto round = [&](int newest) {
      for (int feed = 0; feed < kFeeds; ++feed) {
        const std::string id = "f" + std::to_string(feed);
        const std::string body = bench::numbered_rss(newest - kFeedItems + 1, kFeedItems);
        {
          items::FeedMerge merge(*temp.store, id, items::now_millis());
          feeds::for_each_feed_item(body, "application/rss+xml", id,
                                    [&merge](feeds::FeedItem& item) { merge.add(item); });
          benchmark::DoNotOptimize(merge.finish());
        }
        benchmark::DoNotOptimize(items::stored_feed(*temp.store, id, 10));
      }
    };
    const auto record = [&](const char* when) {
      sqlite3_int64 used = 0, cache = 0, highwater = 0;
      sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highwater, 0);
      // Without a page cache buffer of its own, SQLite takes every cached
      // page from the heap, and counts it here.
      sqlite3_status64(SQLITE_STATUS_PAGECACHE_OVERFLOW, &cache, &highwater, 0);
      state.counters[std::string("heap_KiB_") + when] = static_cast<double>(used) / 1024;
      state.counters[std::string("cache_KiB_") + when] = static_cast<double>(cache) / 1024;
    };
    round(kFeedItems);
    record("round1");
    for (int k = 2; k <= kRounds; ++k) round(kFeedItems + k - 1);
    record("round100");
    state.counters["file_KiB"] =
        static_cast<double>(items::store_size(*temp.store).file_bytes) / 1024;
  }
}
BENCHMARK(RefreshRoundsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
