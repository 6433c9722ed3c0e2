// feedprobe: a developer's tool that shows what fetch_rss_feed answers.
//
//   feedprobe URL FEED_ID                        fetch over the network
//   feedprobe --file PATH FEED_ID [CONTENT_TYPE]  read a local file instead
//
// Prints the JSON list on standard output, or the error text on standard
// error with exit status 1.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "feeds/feed_reader.hpp"
#include "feeds/fetch_rss_feed.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: feedprobe URL FEED_ID\n"
      "       feedprobe --file PATH FEED_ID [CONTENT_TYPE]\n",
      stderr);
  return 2;
}

int answer(const quorvel::Outcome& outcome) {
  if (!outcome.ok) {
    std::fprintf(stderr, "%s\n", outcome.error.c_str());
    return 1;
  }
  const std::string json = outcome.reply_json();
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--file") != 0) {
    return answer(quorvel::fetch_rss_feed(argv[1], argv[2]));
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--file") == 0) {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[2], std::strerror(errno));
      return 2;
    }
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return answer(quorvel::feeds::read_feed(std::move(body), argc == 5 ? argv[4] : "", argv[3]));
  }
  return usage();
}
