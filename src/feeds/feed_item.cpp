#include "feeds/feed_item.hpp"

#include <sys/random.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "common/utf8.hpp"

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

// Writes `text` as a JSON string, unless that would take `out` past `limit`
// bytes: then answers false, having written part of it. Bytes from 0x80 up
// go out as they are; FeedItemsJson checks the UTF-8 of each item.
bool append_json_string(std::string& out, std::string_view text, std::size_t limit) {
  constexpr std::size_t kLongestEscape = 6;  // \u001f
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
    if (out.size() + (i - run_start) + kLongestEscape > limit) return false;
    out.append(text.data() + run_start, i - run_start);
    append_escape(out, s[i]);
    run_start = ++i;
  }
  if (out.size() + (n - run_start) + 1 > limit) return false;
  out.append(text.data() + run_start, n - run_start);
  out += '"';
  return true;
}

bool append_optional(std::string& out, const std::optional<std::string_view>& text,
                     std::size_t limit) {
  if (text) return append_json_string(out, *text, limit);
  out += "null";
  return true;
}

// One item's JSON object appended to `out`, unless that would take `out`
// past `limit` bytes: then false, with part of it written.
bool append_item(std::string& out, const FeedItem& item, std::size_t limit) {
  char date[kMaxDateTextSize];
  out += R"({"id":")";
  out.append(item.id.data(), item.id.size());
  out += R"(","feedId":)";
  if (!append_json_string(out, item.feed_id, limit)) return false;
  out += R"(,"title":)";
  if (!append_json_string(out, item.title, limit)) return false;
  out += R"(,"link":)";
  if (!append_json_string(out, item.link, limit)) return false;
  out += R"(,"description":)";
  if (!append_optional(out, item.description, limit)) return false;
  out += R"(,"content":)";
  if (!append_optional(out, item.content, limit)) return false;
  out += R"(,"author":)";
  if (!append_optional(out, item.author, limit)) return false;
  out += R"(,"pubDate":")";
  out.append(date, format_utc(item.pub_date, date));
  out += R"(","pubDateRaw":)";
  if (const auto* text = std::get_if<std::string_view>(&item.pub_date_raw)) {
    if (!append_json_string(out, *text, limit)) return false;
  } else if (const auto* raw_date = std::get_if<DateTime>(&item.pub_date_raw)) {
    out += '"';
    out.append(date, format_with_offset(*raw_date, date));
    out += '"';
  } else {
    out += "null";
  }
  out += R"(,"thumbnail":)";
  if (!append_optional(out, item.thumbnail, limit)) return false;
  out += item.read ? R"(,"read":true})" : R"(,"read":false})";
  return out.size() <= limit;
}

}  // namespace

namespace {

// The length of the longest beginning of `text` within `max_bytes` that does
// not end inside a UTF-8 sequence.
std::size_t character_boundary(std::string_view text, std::size_t max_bytes) {
  std::size_t end = std::min(max_bytes, text.size());
  if (end == text.size()) return end;
  // At most three continuation bytes precede the byte that starts a character.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return end;
}

// `text` itself when within `max_bytes`; else its beginning and the cut mark,
// written into `room`.
std::string_view bounded(std::string_view text, std::size_t max_bytes, std::string& room) {
  // A byte that is not UTF-8 is written out as U+FFFD, three bytes: a text
  // that could grow past the bound that way is mended before it is measured.
  if (text.size() > max_bytes / 3 && !is_valid_utf8(text)) {
    room = repair_utf8(std::string(text));
    text = room;
  }
  if (text.size() <= max_bytes) return text;
  const std::size_t kept = character_boundary(text, max_bytes - kCutMark.size());
  if (text.data() == room.data()) {
    room.resize(kept);
  } else {
    room.assign(text.substr(0, kept));
  }
  room += kCutMark;
  return room;
}

void bound_optional(std::optional<std::string_view>& text, std::size_t max_bytes,
                    std::string& room) {
  if (text) text = bounded(*text, max_bytes, room);
}

}  // namespace

void ItemTextBounds::bound(FeedItem& item) {
  item.title = bounded(item.title, kMaxItemLineBytes, cut_[0]);
  bound_optional(item.description, kMaxItemBodyBytes, cut_[1]);
  bound_optional(item.content, kMaxItemBodyBytes, cut_[2]);
  bound_optional(item.author, kMaxItemLineBytes, cut_[3]);
  if (auto* raw = std::get_if<std::string_view>(&item.pub_date_raw)) {
    *raw = bounded(*raw, kMaxItemLineBytes, cut_[4]);
  }
  if (item.link.size() > kMaxItemAddressBytes) item.link = {};
  if (item.thumbnail && item.thumbnail->size() > kMaxItemAddressBytes) item.thumbnail.reset();
  if (item.source_id && item.source_id->size() > kMaxItemSourceIdBytes) {
    // FNV-1a over the whole: two long identifiers that share their beginning stay apart.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : *item.source_id) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string& room = cut_[5];
    room.assign(
        item.source_id->substr(0, character_boundary(*item.source_id, kMaxItemSourceIdBytes - 17)));
    room += '#';
    for (int shift = 60; shift >= 0; shift -= 4) room += kHex[(hash >> shift) & 0xF];
    item.source_id = room;
  }
}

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

FeedItemsJson::FeedItemsJson(std::size_t expected_size, AnswerLimits limits) : limits_(limits) {
  out_.reserve(std::min(expected_size, limits_.max_bytes));
  out_ += '[';
}

bool FeedItemsJson::add(const FeedItem& item) {
  if (count_ >= limits_.max_items) return false;
  const std::size_t start = out_.size();
  // Room for the closing bracket.
  const std::size_t limit = limits_.max_bytes - 1;
  if (count_ > 0) out_ += ',';
  bool fits = append_item(out_, item, limit);
  // Malformed UTF-8 (from the body, or from references to surrogates) is
  // rare: one fast check of the item, and a repair only when needed.
  if (fits && !is_valid_utf8(std::string_view(out_).substr(start))) {
    std::string repaired = repair_utf8(out_.substr(start));
    out_.resize(start);
    out_ += repaired;
    fits = out_.size() <= limit;
  }
  if (!fits) {
    out_.resize(start);
    count_ = limits_.max_items;  // nothing after it either: the list is a prefix
    return false;
  }
  ++count_;
  return true;
}

void append_feed_item_json(std::string& out, const FeedItem& item) {
  append_item(out, item, std::string::npos);
}

std::string FeedItemsJson::finish() && {
  out_ += ']';
  // The room kept for a long feed that gave a short list goes back.
  if (out_.capacity() > 2 * out_.size() + 4096) out_.shrink_to_fit();
  return std::move(out_);
}

std::string feed_items_json(const std::vector<FeedItem>& items) {
  FeedItemsJson json(items.size() * 300);
  for (const FeedItem& item : items) {
    if (!json.add(item)) break;
  }
  return std::move(json).finish();
}

}  // namespace quorvel::feeds
