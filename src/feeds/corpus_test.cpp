// The feed reader over real published feeds, when the corpus sits beside
// the checkout: no input may crash it, every well-formed RSS or Atom
// document gives one item per item or entry element, up to the answer's
// count, and reading fewer items gives the same first ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>

#include "feeds/charset.hpp"
#include "feeds/feed_reader.hpp"

namespace quorvel::feeds {
namespace {

namespace fs = std::filesystem;

std::string local_name(const char* name) {
  const std::string text = name;
  const std::size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Item or entry elements counted on a separate parse, by their place in
// the document: under rss/channel, beside the RSS 1.0 channel, under feed.
long expected_items(std::string text, bool* feed_document) {
  pugi::xml_document document;
  *feed_document = false;
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
    return 0;
  const pugi::xml_node root = document.document_element();
  const std::string root_name = local_name(root.name());
  long count = 0;
  if (root_name == "rss" || root_name == "RDF") {
    bool channel = false;
    for (pugi::xml_node child : root.children()) {
      if (std::string(child.name()) == "channel") {
        channel = true;
        for (pugi::xml_node item : child.children("item")) count += item ? 1 : 0;
      } else if (std::string(child.name()) == "item") {
        ++count;
      }
    }
    *feed_document = channel;
  } else if (root_name == "feed") {
    for (pugi::xml_node child : root.children()) count += local_name(child.name()) == "entry";
    *feed_document = true;
  }
  return count;
}

TEST(Corpus, EveryRealFeedGivesOneItemPerItemOrEntry) {
  const fs::path corpus = QUORVEL_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  int feeds = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool feed_document = false;
    const long expected = expected_items(decode_body(body, ""), &feed_document);
    const Outcome outcome = read_feed(std::move(body), "", "corpus");
    if (!feed_document) continue;
    ++feeds;
    ASSERT_TRUE(outcome.ok) << entry.path() << ": " << outcome.error;
    const nlohmann::json items = outcome.value();
    const long kept = static_cast<long>(AnswerLimits{}.max_items);
    EXPECT_EQ(static_cast<long>(items.size()), std::min(expected, kept)) << entry.path();
  }
  EXPECT_GT(files, 0);
  RecordProperty("files", files);
  RecordProperty("feeds", feeds);
}

// The items of a reading without what changes from one to the next (ids,
// and the reading time standing in for a missing date).
nlohmann::json stable_items(const Outcome& outcome) {
  nlohmann::json items = outcome.value();
  for (nlohmann::json& item : items) {
    item.erase("id");
    item.erase("pubDate");
  }
  return items;
}

// An answer that keeps few items stops reading the document after them; it
// must keep exactly the items a whole reading gives first.
TEST(Corpus, ReadingOnlyTheFirstItemsKeepsThemExactly) {
  const fs::path corpus = QUORVEL_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const Outcome whole = read_feed(body, "", "corpus");
    if (!whole.ok) continue;
    const nlohmann::json all = stable_items(whole);
    for (const std::size_t kept : {0, 1, 10}) {
      const Outcome first = read_feed(body, "", "corpus", AnswerLimits{kept, 1 << 24});
      ASSERT_TRUE(first.ok) << entry.path() << ": " << first.error;
      const auto end = all.begin() + static_cast<long>(std::min(kept, all.size()));
      EXPECT_EQ(stable_items(first), nlohmann::json(all.begin(), end)) << entry.path();
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace quorvel::feeds
