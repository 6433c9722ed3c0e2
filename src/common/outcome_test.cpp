#include "common/outcome.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The reply the page receives, and the value a caller looking into the
// result sees, for each kind of outcome.
TEST(Outcome, RepliesWithTheResultAsWrittenOrTheErrorAsAString) {
  const struct {
    Outcome outcome;
    std::string reply;
    Json value;
  } cases[] = {
      {Outcome::success(), "null", nullptr},
      {Outcome::success({{"b", 1}, {"a", "é"}}), R"({"a":"é","b":1})", {{"a", "é"}, {"b", 1}}},
      // Written text goes out as it is: its key order stays.
      {Outcome::success_json_text(R"([{"z":1,"a":2}])"), R"([{"z":1,"a":2}])",
       Json::array({{{"a", 2}, {"z", 1}}})},
      {Outcome::failure("Failed to \"read\""), R"("Failed to \"read\"")", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome.reply_json(), c.reply);
    if (c.outcome.ok) {
      EXPECT_EQ(c.outcome.value(), c.value) << c.reply;
    }
  }
}

TEST(Outcome, ReplacesInvalidUtf8InAValueInsteadOfThrowing) {
  EXPECT_EQ(Outcome::success(std::string("a\xff")).reply_json(), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(Outcome::failure(std::string("b\xfe")).reply_json(), "\"b\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace quorvel
