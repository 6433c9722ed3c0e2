// Throughput of the whole reading path (decode, parse, map, JSON) on
// generated RSS, Atom and JSON Feed documents, next to a bare parse of the
// same bytes (pugixml for XML, nlohmann::json for JSON Feed). Prints the
// ratio of the two at the end.
//
// Both run in two memory regimes, set with mallopt: "fresh", where every
// large buffer is mapped anew and its pages faulted in (as in a fetch on a
// new thread), and "reused", where freed memory serves the next round.
// Left to itself, glibc moves between the two as it adapts its thresholds,
// which would favour whichever side allocates less.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "common/outcome.hpp"
#include "feeds/feed_reader.hpp"
#include "feeds_generate.hpp"

namespace {

enum class Memory { fresh, reused };

void use_memory(Memory memory) {
  const int threshold = memory == Memory::fresh ? 128 * 1024 : 256 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, threshold);
  mallopt(M_TRIM_THRESHOLD, threshold);
}

const char* name_of(Memory memory) { return memory == Memory::fresh ? "fresh" : "reused"; }

struct Feed {
  const char* name;
  std::string bytes;
  bool json = false;
};

std::vector<Feed>& feeds() {
  static std::vector<Feed> all = {
      {"rss/1MB", quorvel::bench::generated_rss(1 << 20)},
      {"rss/20MB", quorvel::bench::generated_rss(20 << 20)},
      {"atom/1MB", quorvel::bench::generated_atom(1 << 20)},
      {"atom/20MB", quorvel::bench::generated_atom(20 << 20)},
      {"json/1MB", quorvel::bench::generated_json_feed(1 << 20), true},
      {"json/20MB", quorvel::bench::generated_json_feed(20 << 20), true},
  };
  return all;
}

void bare_parse(benchmark::State& state, const Feed* feed, Memory memory) {
  use_memory(memory);
  if (feed->json) {
    for (auto _ : state) {
      const quorvel::Json document = quorvel::Json::parse(feed->bytes, nullptr, false);
      if (document.is_discarded()) state.SkipWithError("the JSON parser refused the feed");
      benchmark::DoNotOptimize(document.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed->bytes.size()));
    return;
  }
  for (auto _ : state) {
    pugi::xml_document document;
    const auto result = document.load_buffer(feed->bytes.data(), feed->bytes.size(),
                                             pugi::parse_default, pugi::encoding_utf8);
    if (!result) state.SkipWithError("pugixml refused the feed");
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed->bytes.size()));
}

void whole_path(benchmark::State& state, const Feed* feed, Memory memory) {
  use_memory(memory);
  std::size_t json_size = 0;
  for (auto _ : state) {
    // The body arrives as a string of its own, as the HTTP client hands it over.
    std::string body = feed->bytes;
    const quorvel::Outcome outcome = quorvel::feeds::read_feed(
        std::move(body), feed->json ? "application/feed+json" : "application/xml", "feed");
    if (!outcome.ok) state.SkipWithError(outcome.error.c_str());
    const auto* written = std::get_if<quorvel::JsonText>(&outcome.result);
    json_size = written ? written->text.size() : 0;
    benchmark::DoNotOptimize(written);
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
    std::printf(
        "\nwhole path / bare parse of the same bytes (pugixml; nlohmann::json for json; "
        "target: 3x or less)\n");
    for (Memory memory : {Memory::fresh, Memory::reused}) {
      for (const Feed& feed : feeds()) {
        const std::string suffix = std::string(feed.name) + "/" + name_of(memory) + "/real_time";
        const std::string bare = "bare_parse/" + suffix;
        const std::string whole = "whole_path/" + suffix;
        if (!cpu_ms_.contains(bare) || !cpu_ms_.contains(whole)) continue;
        const double mb = static_cast<double>(feed.bytes.size()) / (1 << 20);
        std::printf(
            "  %-6s memory  %-10s %5.2f MB  CPU: bare %7.1f MB/s, whole %6.1f MB/s, ratio %.2fx  "
            "(wall-time ratio %.2fx)\n",
            name_of(memory), feed.name, mb, mb / (cpu_ms_.at(bare) / 1e3),
            mb / (cpu_ms_.at(whole) / 1e3), cpu_ms_.at(whole) / cpu_ms_.at(bare),
            real_ms_.at(whole) / real_ms_.at(bare));
      }
    }
  }

 private:
  std::map<std::string, double> real_ms_;  // per iteration
  std::map<std::string, double> cpu_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  for (Memory memory : {Memory::fresh, Memory::reused}) {
    for (const Feed& feed : feeds()) {
      const std::string suffix = std::string(feed.name) + "/" + name_of(memory);
      benchmark::RegisterBenchmark(("bare_parse/" + suffix).c_str(), bare_parse, &feed, memory)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("whole_path/" + suffix).c_str(), whole_path, &feed, memory)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
