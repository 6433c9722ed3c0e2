/*
 * Runs Expected through a parser that can fail, then directly: reading back a value or an error,
 * telling two alternatives of one type apart, moving a value out, and the void form.
 */
#include "common/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel {
namespace {

Expected<int> parse_digit(char c) {
  // The text is a std::string before the char is added, because adding a char to a literal would
  // only move a pointer.
  if (c < '0' || c > '9') return Unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(Expected, HoldsTheValueOrTheError) {
  const Expected<int> seven = parse_digit('7');
  ASSERT_TRUE(seven);
  EXPECT_EQ(*seven, 7);
  const Expected<int> none = parse_digit('x');
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "not a digit: x");
  EXPECT_EQ(seven.value_or(-1), 7);
  EXPECT_EQ(none.value_or(-1), -1);
}

TEST(Expected, TellsValueAndErrorApartWhenBothAreText) {
  const Expected<std::string> value = std::string("ok");
  const Expected<std::string> error = Unexpected(std::string("ok"));
  EXPECT_TRUE(value.has_value());
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "ok");
}

TEST(Expected, GivesUpAMoveOnlyValue) {
  Expected<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  // The std::move selects the rvalue overload of value(), the one that lets a unique_ptr leave the
  // variant.
  const std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);
}

TEST(Expected, VoidSucceedsByDefaultAndCarriesAnErrorOtherwise) {
  const Expected<void> done;
  EXPECT_TRUE(done);
  const Expected<void, int> failed = Unexpected(28);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), 28);
}

}  // namespace
}  // namespace quorvel
