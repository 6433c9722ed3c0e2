// Peak memory while fetch_rss_feed answers a 20 MB feed from a loopback
// server, relative to the feed's size; then while hostile bodies of up to
// 50 MB are read. The server streams the feed from one
// copy made before the measurement starts. Large blocks are mapped anew and
// given back when freed (mallopt), so that the resident size shows what the
// call holds rather than what earlier calls left in the heap; each call runs
// on a thread of its own, as the command bridge starts it.

#include <httplib.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "feeds/feed_reader.hpp"
#include "feeds/fetch_rss_feed.hpp"
#include "feeds_generate.hpp"

namespace {

// A figure of /proc/self/status, in kB.
long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size() + 1));
  }
  return -1;
}

// Starts a new peak at the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename Answer>
void measure(const char* what, const std::string& feed, Answer answer) {
  malloc_trim(0);
  reset_peak();
  const long before = status_kb("VmRSS:");
  quorvel::Outcome outcome;
  std::thread([&] { outcome = answer(); }).join();
  const long peak = status_kb("VmHWM:");
  const double feed_mb = static_cast<double>(feed.size()) / (1 << 20);
  const double extra_mb = static_cast<double>(peak - before) / 1024;
  const auto* written = std::get_if<quorvel::JsonText>(&outcome.result);
  const double json_mb = written ? static_cast<double>(written->text.size()) / (1 << 20) : 0;
  std::printf(
      "%-34s feed %.1f MB, JSON %.1f MB, peak memory above the start %.1f MB = %.2fx the feed%s\n",
      what, feed_mb, json_mb, extra_mb, extra_mb / feed_mb, outcome.ok ? "" : " (FAILED)");
}

}  // namespace

int main() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  for (const auto& [kind, feed] :
       {std::pair<const char*, std::string>{"rss", quorvel::bench::generated_rss(20 << 20)},
        {"atom", quorvel::bench::generated_atom(20 << 20)}}) {
    httplib::Server server;
    server.Get("/feed", [&feed = feed](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          feed.size(), "application/xml",
          [&feed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(feed.data() + offset, std::min<std::size_t>(length, 64 * 1024));
            return true;
          });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/feed";
    // One call first, so that the measured one finds threads and libraries ready.
    quorvel::fetch_rss_feed(url, "warm-up");
    measure((std::string(kind) + ": fetch_rss_feed over loopback").c_str(), feed,
            [&] { return quorvel::fetch_rss_feed(url, "feed"); });
    measure((std::string(kind) + ": reading alone (body in hand)").c_str(), feed, [&feed = feed] {
      std::string body = feed;
      return quorvel::feeds::read_feed(std::move(body), "application/xml", "feed");
    });
    server.stop();
    thread.join();
  }
  // Bodies within the size limit that are nearly all markup: the reading
  // keeps the first items and bounds the XML tree, so none may cost more
  // than a small multiple of its size.
  const auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
  };
  const std::string rss_head = "<rss version=\"2.0\"><channel><title>t</title>";
  const std::string json_head = R"({"version":"https://jsonfeed.org/version/1.1","items":[)";
  const std::size_t mb = 1 << 20;
  const std::pair<const char*, std::string> hostile[] = {
      {"rss: 1,000,000 empty items",
       rss_head + repeated("<item/>", 7'000'000) + "</channel></rss>"},
      {"rss: 50 MB of empty items",
       rss_head + repeated("<item/>", 50 * mb - 100) + "</channel></rss>"},
      {"rss: 50 MB of other elements",
       rss_head + repeated("<x/>", 50 * mb - 100) + "</channel></rss>"},
      {"json: 50 MB of empty items", json_head + repeated("{},", 50 * mb - 100) + "{}]}"},
      {"json: 50 MB of nested arrays", R"({"version":"https://jsonfeed.org/version/1.1","x":)" +
                                           std::string(25 * mb, '[') + std::string(25 * mb, ']') +
                                           "}"},
  };
  for (const auto& [what, feed] : hostile) {
    measure(what, feed, [&feed = feed] {
      std::string body = feed;
      return quorvel::feeds::read_feed(std::move(body), "", "feed");
    });
  }
  return 0;
}
