/*
 * Checks text for well-formed UTF-8 and replaces what is broken in it. is_valid_utf8 works over
 * 16-byte blocks where the CPU has SSSE3, and otherwise asks whether the scalar scan reaches the
 * end. That scan, well_formed_utf8_prefix, also tells repair_utf8 where the first bad sequence
 * begins, so the good part is copied in one piece. Both routes must accept the same texts, since
 * repair_utf8 returns its input unchanged on a yes.
 */
#include "common/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_HAS_SSSE3_PATH 1
#endif

namespace quorvel {

std::size_t well_formed_utf8_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // The bound keeps the eight-byte load inside the text. Ten ASCII bytes take one word step,
    // then two single steps.
    if (i + 8 <= n) {
      // Skip ASCII a word at a time, straight to the first byte that is not.
      const std::uint64_t high = load_word(s + i) & kHighBits;
      if (high == 0) {
        i += 8;
        continue;
      }
      i += first_marked_byte(high);
    } else if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(s + i, n - i);
    if (!step.valid) return i;
    i += step.length;
  }
  return n;
}

#ifdef QUORVEL_HAS_SSSE3_PATH

namespace {

// The validation of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte"): three table lookups per 16 bytes classify every
// pair of adjacent bytes, and two saturating subtractions check that the
// third and fourth bytes of long sequences are continuations.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead or ASCII, then lead or ASCII
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90-BF, F5-FF 90-BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0-C1 80-BF
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5-FF 80-8F
// Shares bit 6 with kTooLarge1000 so that the classes fit in one byte. F0 needs low nibble 0 and
// F5-FF need 5 or more, so no pair can match both.
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80-8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
// These classes do not depend on the low nibble of the first byte, so each entry of kByte1Low must
// carry them or the AND would lose them.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

__attribute__((target("ssse3"))) inline __m128i bytes16(const std::uint8_t (&b)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
}

// Compiled for SSSE3 whatever the build's own target, so it may be called only after the CPU check
// in is_valid_utf8. Empty text skips the loop and is valid.
__attribute__((target("ssse3"))) bool valid_utf8_ssse3(const unsigned char* s, std::size_t n) {
  constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  constexpr std::uint8_t kCont8 =
      kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
  // E0 90 is still overlong but F0 90 is not, so kOverlong3 stays here and kOverlong4 goes. From
  // A0 on, E0 is legal and ED begins a surrogate, hence the change in kContAB.
  constexpr std::uint8_t kCont9 =
      kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
  constexpr std::uint8_t kContAB =
      kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
  // Each table lists the errors still possible for one nibble, and the AND of the three keeps
  // those they agree on. For C0 80, entry C gives kTooShort and kOverlong2, low nibble 0 keeps
  // both, and second nibble 8 leaves kOverlong2.
  static constexpr std::uint8_t kByte1High[16] = {
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTwoContinuations,
      kTwoContinuations,
      kTwoContinuations,
      kTwoContinuations,
      kTooShort | kOverlong2,
      kTooShort,
      kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static constexpr std::uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                 kCarry | kOverlong2,
                                                 kCarry,
                                                 kCarry,
                                                 kCarry | kTooLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge,
                                                 kLarge | kSurrogate,
                                                 kLarge,
                                                 kLarge};
  static constexpr std::uint8_t kByte2High[16] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kCont8,    kCont9,    kContAB,   kContAB,   kTooShort, kTooShort, kTooShort, kTooShort};
  // A sequence that the last bytes of a block begin and do not end.
  static constexpr std::uint8_t kIncomplete[16] = {255, 255,      255,      255,     255, 255,
                                                   255, 255,      255,      255,     255, 255,
                                                   255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  const __m128i byte_1_high_table = bytes16(kByte1High);
  const __m128i byte_1_low_table = bytes16(kByte1Low);
  const __m128i byte_2_high_table = bytes16(kByte2High);
  const __m128i incomplete_limits = bytes16(kIncomplete);
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  // Saturating subtraction of 0x60 leaves bit 7 set only from E0 up: DF gives 7F, E0 gives 80. The
  // limit for F0 works alike with 0x70.
  const __m128i third_lead = _mm_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m128i fourth_lead = _mm_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m128i high_bit = _mm_set1_epi8(static_cast<char>(0x80));

  __m128i error = _mm_setzero_si128();
  // Zeros act as ASCII before the text, so a continuation as the very first byte is reported as
  // kTooLong.
  __m128i previous = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();
  alignas(16) unsigned char tail[16] = {};
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i input;
    if (i + 16 <= n) {
      input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    } else {
      // The tail, padded with ASCII zeros: a sequence cut short at the end
      // meets an ASCII byte and counts as too short.
      std::memcpy(tail, s + i, n - i);
      input = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
    // The shift works on 16-bit lanes and drags in bits of the neighbouring byte; the mask removes
    // them, leaving a table index of 0 to 15.
    const __m128i byte_1_high =
        _mm_shuffle_epi8(byte_1_high_table, _mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble));
    const __m128i byte_1_low = _mm_shuffle_epi8(byte_1_low_table, _mm_and_si128(prev1, low_nibble));
    const __m128i byte_2_high =
        _mm_shuffle_epi8(byte_2_high_table, _mm_and_si128(_mm_srli_epi16(input, 4), low_nibble));
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
    // Two continuations in a row are right only as a third or fourth byte.
    const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i must_continue = _mm_and_si128(
        _mm_or_si128(_mm_subs_epu8(prev2, third_lead), _mm_subs_epu8(prev3, fourth_lead)),
        high_bit);
    // Bit 7 of special is kTwoContinuations, so the XOR cancels it exactly where a third or fourth
    // byte is due. In E2 82 AC, both sides are 80 at AC and give 0. A missing or surplus
    // continuation leaves 80, and the other error bits pass through.
    error = _mm_or_si128(error, _mm_xor_si128(must_continue, special));
    // Nonzero if the last byte is C0 or more, the one before it E0 or more, or the third from the
    // end F0 or more. Only the final block's result is used, because a sequence crossing into a
    // further block is checked there through previous.
    incomplete = _mm_subs_epu8(input, incomplete_limits);
    previous = input;
  }
  error = _mm_or_si128(error, incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

#endif

bool is_valid_utf8(std::string_view text) {
#ifdef QUORVEL_HAS_SSSE3_PATH
  // Static, so the CPU is asked once.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3)
    return valid_utf8_ssse3(reinterpret_cast<const unsigned char*>(text.data()), text.size());
#endif
  return well_formed_utf8_prefix(text) == text.size();
}

std::string repair_utf8(std::string text) {
  if (is_valid_utf8(text)) return text;
  const std::size_t good = well_formed_utf8_prefix(text);
  std::string out;
  // A guess at the growth, not a limit: 800 bytes reserve 900, and the appends can still go
  // beyond.
  out.reserve(text.size() + text.size() / 8);
  out.append(text, 0, good);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = good;
  while (i < text.size()) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i++]);
      continue;
    }
    const Utf8Step step = utf8_step(s + i, text.size() - i);
    if (step.valid) {
      out.append(text, i, step.length);
    } else {
      out += kReplacementCharacter;
    }
    // An invalid step also gives the count of bytes to pass over, so one replacement stands for
    // that whole stretch. The count must not be zero, or the loop would not end.
    i += step.length;
  }
  return out;
}

}  // namespace quorvel
