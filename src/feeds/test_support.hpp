#pragma once
// Helpers shared by the feed tests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "feeds/feed_reader.hpp"

namespace quorvel::feeds::testing {

using OrderedJson = nlohmann::ordered_json;

// The items that a body gives, as JSON that keeps the keys' order; fails the
// test when the body gives an error.
inline OrderedJson items_of(std::string body, std::string_view content_type = "",
                            std::string_view feed_id = "feed-1") {
  const Outcome outcome = read_feed(std::move(body), content_type, feed_id);
  EXPECT_TRUE(outcome.ok) << outcome.error;
  if (!outcome.ok) return OrderedJson::array();
  return OrderedJson::parse(outcome.reply_json());
}

// The one item of a body.
inline OrderedJson item_of(std::string body) {
  const OrderedJson items = items_of(std::move(body));
  EXPECT_EQ(items.size(), 1u) << items.dump();
  return items.empty() ? OrderedJson() : items[0];
}

// An RSS 2.0 document whose channel holds `items`.
inline std::string rss(std::string_view items) {
  return std::string(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel><title>Channel</title><link>http://example.com/</link>)") +
         std::string(items) + "</channel></rss>";
}

// An Atom document whose feed holds `entries`.
inline std::string atom(std::string_view entries) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Feed</title>
<updated>2024-01-01T00:00:00Z</updated><id>urn:feed</id>)") +
         std::string(entries) + "</feed>";
}

}  // namespace quorvel::feeds::testing
