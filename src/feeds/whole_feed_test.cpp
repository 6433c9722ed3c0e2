// Whole feeds: each document in testdata/ is read as fetch_rss_feed reads a
// body without a content type, and must give the items in the JSON file
// beside it. Random ids and the reading time (an item without a usable date)
// are masked, so the expected files stay fixed; tools/regenerate-feed-fixtures.sh
// rewrites them after an intended mapping change, and the diff shows what moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ascii.hpp"
#include "feeds/dates.hpp"
#include "feeds/test_support.hpp"

namespace quorvel::feeds {
namespace {

using testing::OrderedJson;
namespace fs = std::filesystem;

const fs::path kTestData = QUORVEL_FEED_TESTDATA_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces what changes from one reading to the next: every id, and a
// pubDate that is the time of reading (from `from` to `to`, whole seconds).
OrderedJson masked(OrderedJson items, const DateTime& from, const DateTime& to) {
  for (OrderedJson& item : items) {
    if (item.contains("id")) item["id"] = "(id)";
    if (!item.contains("pubDate") || !item["pubDate"].is_string()) continue;
    const auto date = parse_rfc3339(item["pubDate"].get<std::string>());
    if (date && date->unix_seconds >= from.unix_seconds && date->unix_seconds <= to.unix_seconds) {
      item["pubDate"] = "(now)";
    }
  }
  return items;
}

std::vector<fs::path> documents() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(kTestData)) {
    if (entry.path().extension() == ".xml") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class WholeFeed : public ::testing::TestWithParam<fs::path> {};

TEST_P(WholeFeed, GivesTheExpectedItems) {
  const fs::path document = GetParam();
  fs::path expected_path = document;
  expected_path.replace_extension(".json");
  ASSERT_TRUE(fs::exists(expected_path)) << "no expected items for " << document;

  const DateTime before = now_utc();
  const OrderedJson read = testing::items_of(read_file(document));
  const DateTime after = now_utc();
  const OrderedJson actual = masked(read, before, DateTime{after.unix_seconds + 1});
  const OrderedJson expected = OrderedJson::parse(read_file(expected_path));
  EXPECT_EQ(actual, expected) << "what " << document.filename() << " gives now:\n"
                              << actual.dump(2);
}

INSTANTIATE_TEST_SUITE_P(Testdata, WholeFeed, ::testing::ValuesIn(documents()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name) {
                             if (!is_ascii_alnum(c)) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorvel::feeds
