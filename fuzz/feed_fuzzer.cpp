// libFuzzer target over everything between the body and the JSON answer:
// charset decoding, XML parsing, RSS, Atom and JSON Feed mapping, dates,
// JSON writing.
// The first byte of the input picks the Content-Type; the rest is the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "feeds/charset.hpp"
#include "feeds/dates.hpp"
#include "feeds/feed_reader.hpp"
#include "feeds/json_feed.hpp"

namespace {

constexpr const char* kContentTypes[] = {
    "",
    "application/rss+xml",
    "text/xml; charset=utf-8",
    "text/xml; charset=ISO-8859-1",
    "text/xml; charset=utf-16",
    "text/xml; charset=utf-16be",
    "text/xml; charset=shift_jis",
    "text/xml; charset=koi8-r",
    "text/xml; charset=gb18030",
    "text/xml; charset=iso-2022-jp",
    "text/xml; charset=x-user-defined",
    "text/xml; charset=iso-2022-kr",
    "text/xml; charset=iso-8859-16",
    "text/xml; charset=\"big5\"; x=y",
    "text/xml; charset=euc-kr",
    "text/xml; charset=",
};

void check_dates(std::string_view text) {
  using namespace quorvel::feeds;
  char buffer[kMaxDateTextSize];
  for (const auto& date :
       {parse_rfc2822(text), parse_rfc3339(text), parse_w3c_date(text), parse_feed_date(text)}) {
    if (!date) continue;
    if (format_utc(*date, buffer) > kMaxDateTextSize) std::abort();
    const std::size_t length = format_with_offset(*date, buffer);
    if (length > kMaxDateTextSize) std::abort();
    // What the formatter writes, the parser reads back as the same instant.
    const auto again = parse_rfc3339(std::string_view(buffer, length));
    if (date->unix_seconds >= -62'135'596'800 && date->unix_seconds < 253'402'300'800 &&
        (!again || again->unix_seconds != date->unix_seconds || again->nanos != date->nanos)) {
      std::abort();
    }
  }
}

// Without ids and the reading time (which stands in for a missing date).
nlohmann::json stable_items(const quorvel::Outcome& outcome) {
  nlohmann::json items = nlohmann::json::parse(std::get<quorvel::JsonText>(outcome.result).text);
  for (auto& item : items) {
    item.erase("id");
    item.erase("pubDate");
  }
  return items;
}

// An answer that keeps fewer items, which may cut the document short, gives
// the first items of the whole reading (whatever follows the cut is not
// read, so only a whole reading that succeeded says what they must be).
void check_cut_reading(const std::string& body, const char* content_type, std::size_t max_items,
                       const quorvel::Outcome& whole) {
  if (!whole.ok) return;
  const quorvel::Outcome cut = quorvel::feeds::read_feed(
      body, content_type, "fuzz", {max_items, quorvel::feeds::kMostAnswerBytes});
  if (!cut.ok) std::abort();
  const nlohmann::json all = stable_items(whole);
  const nlohmann::json first(all.begin(),
                             all.begin() + static_cast<long>(std::min(max_items, all.size())));
  if (stable_items(cut) != first) std::abort();
}

// The items mapped from a JSON Feed, with their source ids, without the
// random ids and the reading time.
std::vector<std::string> json_feed_items(const quorvel::feeds::JsonFeed& feed) {
  std::vector<std::string> out;
  quorvel::feeds::ItemIds ids;
  quorvel::feeds::map_json_feed_items(feed, "f", ids, [&out](quorvel::feeds::FeedItem& item) {
    item.id = {};
    item.pub_date = {};
    std::string text(item.source_id.value_or("(none)"));
    quorvel::feeds::append_feed_item_json(text, item);
    out.push_back(std::move(text));
  });
  return out;
}

// A JSON Feed is parsed keeping only what the reader uses; it must map to
// what the whole document maps to.
void check_json_feed_parse(const std::string& body, const char* content_type) {
  using namespace quorvel::feeds;
  if (!is_json_body(body, content_type)) return;
  const std::string decoded = decode_body(body, content_type);
  std::string_view text = decoded;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  JsonFeed whole{quorvel::Json::parse(text, nullptr, false)};
  // A document the parser refuses is read as mended, when mending helps.
  if (whole.document.is_discarded()) {
    if (const auto mended = repaired_json_text(text)) {
      whole.document = quorvel::Json::parse(*mended, nullptr, false);
    }
  }
  const std::optional<JsonFeed> kept = parse_json_feed(decoded);
  if (whole.document.is_discarded()) {
    if (kept) std::abort();
    return;
  }
  if (kept && json_feed_items(*kept) != json_feed_items(whole)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* content_type = kContentTypes[data[0] % std::size(kContentTypes)];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (body.size() < 64) check_dates(body);
  // The block-wise UTF-8 check agrees with the step-wise one.
  if (quorvel::is_valid_utf8(body) != (quorvel::well_formed_utf8_prefix(body) == body.size())) {
    std::abort();
  }
  const std::string copy = body;
  const quorvel::Outcome outcome = quorvel::feeds::read_feed(std::move(body), content_type, "fuzz");
  check_cut_reading(copy, content_type, data[0] / std::size(kContentTypes), outcome);
  check_json_feed_parse(copy, content_type);
  if (outcome.ok) {
    // The answer must be a JSON array of objects with the eleven keys.
    // Within the answer's bounds, whatever the body.
    const quorvel::feeds::AnswerLimits limits;
    const auto* written = std::get_if<quorvel::JsonText>(&outcome.result);
    if (!written || written->text.size() > limits.max_bytes) std::abort();
    const nlohmann::json items = nlohmann::json::parse(written->text);
    if (!items.is_array() || items.size() > limits.max_items) std::abort();
    for (const auto& item : items) {
      if (!item.is_object() || item.size() != 11 || !item["id"].is_string() ||
          !item["pubDate"].is_string() || item["read"] != false) {
        std::abort();
      }
      // No text of one item past its bound.
      using namespace quorvel::feeds;
      for (const auto& [key, bound] :
           {std::pair{"title", kMaxItemLineBytes}, std::pair{"author", kMaxItemLineBytes},
            std::pair{"pubDateRaw", kMaxItemLineBytes}, std::pair{"description", kMaxItemBodyBytes},
            std::pair{"content", kMaxItemBodyBytes}, std::pair{"link", kMaxItemAddressBytes},
            std::pair{"thumbnail", kMaxItemAddressBytes}}) {
        if (item[key].is_string() && item[key].get_ref<const std::string&>().size() > bound)
          std::abort();
      }
    }
  } else if (outcome.error != quorvel::feeds::kUnparsableFeed &&
             outcome.error != quorvel::feeds::kFeedTooComplex &&
             !outcome.error.starts_with(quorvel::feeds::kUnparsableJsonFeed)) {
    std::abort();
  }
  return 0;
}
