#include "feeds/feed_item.hpp"

#include <sys/random.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>
#include <random>

#include "feeds/utf8.hpp"

namespace quorvel::feeds {

namespace {

void fill_random(unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t got = getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Kernels without getrandom: the same source through the device file.
      std::random_device device("/dev/urandom");
      for (; count > 0; --count) *bytes++ = static_cast<unsigned char>(device());
      return;
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
}

// Bytes that a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> escape{};
  for (int c = 0; c < 0x20; ++c) escape[c] = true;
  escape['"'] = true;
  escape['\\'] = true;
  return escape;
}();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Writes `text` as a JSON string. Bytes from 0x80 up go out as they are;
// feed_items_json checks the UTF-8 of the whole list once at the end.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < n) {
#ifdef __SSE2__
    if (i + 16 <= n) {
      // Sixteen bytes at a time up to the first control character, '"' or '\\'.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i control =
          _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
      const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
      const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
      const int marked = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
      if (marked == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(marked)));
    } else
#endif
        if (i + 8 <= n) {
      // A word at a time up to the first control character, '"' or '\\'.
      const std::uint64_t word = load_word(s + i);
      const std::uint64_t marked =
          bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
      if (marked == 0) {
        i += 8;
        continue;
      }
      i += first_marked_byte(marked);
    } else if (!kNeedsEscape[s[i]]) {
      ++i;
      continue;
    }
    out.append(text.data() + run_start, i - run_start);
    append_escape(out, s[i]);
    run_start = ++i;
  }
  out.append(text.data() + run_start, n - run_start);
  out += '"';
}

void append_optional(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

ItemId ItemIds::next() {
  if (used_ + 16 > pool_.size()) {
    fill_random(pool_.data(), pool_.size());
    used_ = 0;
  }
  unsigned char* bytes = pool_.data() + used_;
  used_ += 16;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  ItemId id;
  std::size_t out = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id[out++] = '-';
    id[out++] = kHex[bytes[i] >> 4];
    id[out++] = kHex[bytes[i] & 0xF];
  }
  return id;
}

std::string new_item_id() {
  ItemIds ids;
  const ItemId id = ids.next();
  return std::string(id.data(), id.size());
}

FeedItemsJson::FeedItemsJson(std::size_t expected_size) {
  out_.reserve(expected_size);
  out_ += '[';
}

void FeedItemsJson::add(const FeedItem& item) {
  if (!first_) out_ += ',';
  first_ = false;
  append_feed_item_json(out_, item);
}

void append_feed_item_json(std::string& out, const FeedItem& item) {
  char date[kMaxDateTextSize];
  out += R"({"id":")";
  out.append(item.id.data(), item.id.size());
  out += R"(","feedId":)";
  append_json_string(out, item.feed_id);
  out += R"(,"title":)";
  append_json_string(out, item.title);
  out += R"(,"link":)";
  append_json_string(out, item.link);
  out += R"(,"description":)";
  append_optional(out, item.description);
  out += R"(,"content":)";
  append_optional(out, item.content);
  out += R"(,"author":)";
  append_optional(out, item.author);
  out += R"(,"pubDate":")";
  out.append(date, format_utc(item.pub_date, date));
  out += R"(","pubDateRaw":)";
  if (const auto* text = std::get_if<std::string_view>(&item.pub_date_raw)) {
    append_json_string(out, *text);
  } else if (const auto* raw_date = std::get_if<DateTime>(&item.pub_date_raw)) {
    out += '"';
    out.append(date, format_with_offset(*raw_date, date));
    out += '"';
  } else {
    out += "null";
  }
  out += R"(,"thumbnail":)";
  append_optional(out, item.thumbnail);
  out += item.read ? R"(,"read":true})" : R"(,"read":false})";
}

std::string FeedItemsJson::finish() && {
  out_ += ']';
  // Malformed UTF-8 (from the body, or from references to surrogates) is
  // rare: one fast check of the whole list, and a repair only when needed.
  return repair_utf8(std::move(out_));
}

std::string feed_items_json(const std::vector<FeedItem>& items) {
  FeedItemsJson json(items.size() * 300);
  for (const FeedItem& item : items) json.add(item);
  return std::move(json).finish();
}

}  // namespace quorvel::feeds
