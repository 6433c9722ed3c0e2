// Throughput of the whole reading path (decode, parse, map, JSON) on
// generated RSS and Atom feeds, next to pugixml parsing the same bytes
// alone. Prints the ratio of the two at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "feeds/feed_reader.hpp"
#include "feeds_generate.hpp"

namespace {

struct Feed {
  const char* name;
  std::string bytes;
};

std::vector<Feed>& feeds() {
  static std::vector<Feed> all = {
      {"rss/1MB", quorvel::bench::generated_rss(1 << 20)},
      {"rss/20MB", quorvel::bench::generated_rss(20 << 20)},
      {"atom/1MB", quorvel::bench::generated_atom(1 << 20)},
      {"atom/20MB", quorvel::bench::generated_atom(20 << 20)},
  };
  return all;
}

void bare_parse(benchmark::State& state, const Feed* feed) {
  for (auto _ : state) {
    pugi::xml_document document;
    const auto result = document.load_buffer(feed->bytes.data(), feed->bytes.size(),
                                             pugi::parse_default, pugi::encoding_utf8);
    if (!result) state.SkipWithError("pugixml refused the feed");
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed->bytes.size()));
}

void whole_path(benchmark::State& state, const Feed* feed) {
  std::size_t json_size = 0;
  for (auto _ : state) {
    // The body arrives as a string of its own, as the HTTP client hands it over.
    std::string body = feed->bytes;
    const quorvel::Outcome outcome =
        quorvel::feeds::read_feed(std::move(body), "application/xml", "feed");
    if (!outcome.ok) state.SkipWithError(outcome.error.c_str());
    json_size = outcome.json_text.size();
    benchmark::DoNotOptimize(outcome.json_text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed->bytes.size()));
  state.counters["json_MB"] = static_cast<double>(json_size) / (1 << 20);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      real_ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
      cpu_ms_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  // CPU time is the fairer figure on a shared machine; the wall-time ratio
  // is shown beside it.
  void print_ratios() const {
    std::printf("\nwhole path / bare pugixml parse of the same bytes (target: 3x or less)\n");
    for (const Feed& feed : feeds()) {
      const std::string bare = std::string("bare_parse/") + feed.name + "/real_time";
      const std::string whole = std::string("whole_path/") + feed.name + "/real_time";
      if (!cpu_ms_.contains(bare) || !cpu_ms_.contains(whole)) continue;
      const double mb = static_cast<double>(feed.bytes.size()) / (1 << 20);
      std::printf(
          "  %-10s %5.2f MB  CPU: bare %7.1f MB/s, whole %6.1f MB/s, ratio %.2fx  "
          "(wall-time ratio %.2fx)\n",
          feed.name, mb, mb / (cpu_ms_.at(bare) / 1e3), mb / (cpu_ms_.at(whole) / 1e3),
          cpu_ms_.at(whole) / cpu_ms_.at(bare), real_ms_.at(whole) / real_ms_.at(bare));
    }
  }

 private:
  std::map<std::string, double> real_ms_;  // per iteration
  std::map<std::string, double> cpu_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Feed& feed : feeds()) {
    benchmark::RegisterBenchmark((std::string("bare_parse/") + feed.name).c_str(), bare_parse,
                                 &feed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("whole_path/") + feed.name).c_str(), whole_path,
                                 &feed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
