#pragma once
// Feeds for the item store benchmarks: `count` news items with guids,
// numbered from `first`, newest first.

#include <string>

#include "feeds_generate.hpp"

namespace quorvel::bench {

inline std::string numbered_rss(int first, int count) {
  Words words;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
      "<title>Numbered</title><link>https://example.com/</link>\n";
  for (int n = first + count - 1; n >= first; --n) {
    const std::string id = std::to_string(n);
    out += "<item><guid>https://example.com/a/" + id + "</guid><title>" + words.sentence(8) +
           "</title><link>https://example.com/a/" + id + "</link><description>&lt;p&gt;" +
           words.sentence(60) + "&lt;/p&gt;</description><pubDate>Mon, 01 Jan 2024 " +
           std::to_string(10 + n % 10) + ":00:00 GMT</pubDate></item>\n";
  }
  return out + "</channel></rss>\n";
}

}  // namespace quorvel::bench
