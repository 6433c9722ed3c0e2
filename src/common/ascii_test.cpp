// The ASCII helpers fold and trim ASCII only, whatever the bytes around.

#include "common/ascii.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("content-type", "content-typ"));
  // UTF-8 bytes and the symbols beside the letter ranges stay as they are.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(equals_ignoring_ascii_case("@[", "`{"));
  EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

TEST(Ascii, StartsWithIgnoringCase) {
  const struct {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"HTTP/1.1 200 OK", "http/", true}, {"max-age=60", "MAX-AGE=", true}, {"anything", "", true},
      {"http", "http/", false},           {"https/", "http/", false},       {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.prefix), c.starts)
        << c.text << " / " << c.prefix;
  }
}

TEST(Ascii, TrimsAsciiWhiteSpaceOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {" \t value \r\n", "value"},
      {"\f a b \f", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is no ASCII space
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ascii_space(c.text), c.trimmed);
}

}  // namespace
}  // namespace quorvel
