#pragma once
// UTF-8 well-formedness and repair, and the word-at-a-time scanning they use:
// shared by the feed decoder and JSON writer and the app data store.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel {

// One step over text that starts with a byte of 0x80 or more: either a whole
// well-formed character of `length` bytes, or `length` bytes of a malformed
// sequence (its maximal part, as the WHATWG decoder counts it) that stand for
// one U+FFFD.
struct Utf8Step {
  std::size_t length;
  bool valid;
};

inline Utf8Step utf8_step(const unsigned char* s, std::size_t available) {
  const unsigned char lead = s[0];
  // The common cases first: two bytes (Latin, Greek, Cyrillic...), three
  // bytes outside the special leads (most other scripts).
  if (available >= 2 && lead >= 0xC2 && lead <= 0xDF && (s[1] & 0xC0) == 0x80) return {2, true};
  if (available >= 3 && lead >= 0xE1 && lead <= 0xEC && (s[1] & 0xC0) == 0x80 &&
      (s[2] & 0xC0) == 0x80) {
    return {3, true};
  }
  std::size_t needed;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= available) return {i, false};
    const unsigned char c = s[i];
    if (c < lower || c > upper) return {i, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true};
}

inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Eight bytes of text as one word, for scanning a word at a time.
inline std::uint64_t load_word(const unsigned char* s) {
  std::uint64_t word;
  std::memcpy(&word, s, sizeof word);
  return word;
}

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
inline constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;

// The high bit set in each byte of `word` that is below `limit` (at most
// 0x80); exact for the lowest such byte, which is all a scan needs.
inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - kLowBits * limit) & ~word & kHighBits;
}

inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char value) {
  return bytes_below(word ^ (kLowBits * value), 1);
}

// The index of the lowest byte whose high bit is set in `mask` (not zero).
inline std::size_t first_marked_byte(std::uint64_t mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
}

inline void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

// Length of the longest well-formed prefix of `text`.
std::size_t well_formed_utf8_prefix(std::string_view text);

// Whether all of `text` is well-formed UTF-8 (16 bytes at a time where the
// processor allows).
bool is_valid_utf8(std::string_view text);

// `text` with every malformed sequence replaced by one U+FFFD per maximal
// part, as the WHATWG decoder does; well-formed text comes back untouched.
std::string repair_utf8(std::string text);

}  // namespace quorvel
