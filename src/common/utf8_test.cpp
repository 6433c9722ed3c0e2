/*
 * Holds is_valid_utf8, the check that works on 16-byte blocks, to the answer got from
 * well_formed_utf8_prefix. A table of known texts is tried at several offsets, then random
 * mixtures of whole and broken characters are given to both checks, which must agree. The last
 * test fixes how many replacement characters repair_utf8 writes.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel {
namespace {

// A text is valid exactly when its well-formed prefix reaches its end; the empty text passes as 0
// == 0.
bool valid_by_steps(const std::string& text) {
  return well_formed_utf8_prefix(text) == text.size();
}

TEST(Utf8, KnowsWellFormedFromMalformed) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"\xED\x9F\xBF", true},  // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},  // U+E000, just above
      {"\xC0\x80", false},     // overlong
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},  // overlong three bytes
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},
      {"a\xC3", false},  // cut short at the end
      {"\xE2\x82 ", false},
      {"\xC3\xA9\xA9", false},  // one continuation too many
  };
  for (const auto& c : cases) {
    // At offset 15 a two-byte character has its lead in one block and its continuation in the
    // next. The padding behind the case varies too: at 0 and 15 there is none, so a cut sequence
    // really ends the text.
    for (std::size_t offset : {0, 1, 7, 13, 14, 15, 16, 31}) {
      // Shifted across the 16-byte blocks the fast path works in.
      const std::string text = std::string(offset, 'x') + c.text + std::string(offset % 5, 'y');
      EXPECT_EQ(is_valid_utf8(text), c.valid) << ::testing::PrintToString(text);
      EXPECT_EQ(valid_by_steps(text), c.valid) << ::testing::PrintToString(text);
    }
  }
}

TEST(Utf8, BlockwiseAndStepwiseChecksAgreeOnRandomText) {
  // Pieces that meet at every kind of boundary, valid and not.
  const std::string pieces[] = {"a",
                                " ",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\xC3",
                                "\xE2\x82",
                                "\xF0\x9F\x98",
                                "\x80",
                                "\xBF",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xC0\xAF",
                                "\xFE"};
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 40);
    const bool only_valid = round % 2 == 0;
    // The first six pieces are whole characters, so even rounds build valid text only and new
    // valid pieces belong before "\xC3". In odd rounds fragments may join up, as "\xC3" and "\x80"
    // do, so only agreement can be asserted.
    for (int i = 0; i < count; ++i) text += pieces[random() % (only_valid ? 6 : std::size(pieces))];
    ASSERT_EQ(is_valid_utf8(text), valid_by_steps(text)) << ::testing::PrintToString(text);
  }
}

TEST(Utf8, RepairReplacesEachMaximalPartOnce) {
  EXPECT_EQ(repair_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  // E2 82 is one unfinished character and gives one U+FFFD. FF gives another, and ED A0 80 gives
  // three, since A0 may not follow ED and each byte then stands alone. The literal is split
  // because "\x82b" would be read as one longer hex escape.
  EXPECT_EQ(repair_utf8("a\xE2\x82"
                        "b\xFF\xED\xA0\x80"),
            "a\uFFFD"
            "b\uFFFD\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace quorvel
