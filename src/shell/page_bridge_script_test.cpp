/*
 * Checks the host's end of the page channel: reading posted messages, splitting answer paths and
 * keeping answers for open loads. The message tests wrap a call's text with message() and pass the
 * result to read_page_message, which either drops it, returns a call with an error, or returns one
 * ready to run. The PageLoads tests use short made-up tokens and follow answers through open,
 * park, take and clear. The JavaScript itself is not run here.
 */
#include "shell/page_bridge_script.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A message as the page's script posts it, around the call's own text.
std::string message(const std::string& call_text, const std::string& key = kKey,
                    const std::string& load = "00ff00ff") {
  // dump() escapes the call's text into a JSON string, so even broken call text travels in a valid
  // message. The call number is always 7, which the tests below look for.
  return Json{{"__key", key}, {"load", load}, {"callback", 7}, {"call", call_text}}.dump();
}

TEST(PageMessage, ACallIsReadWithItsLoadAndNumber) {
  const auto call =
      read_page_message(message(R"({"cmd":"fetch_rss_feed","url":"u","feedId":"f"})"), kKey);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->load, "00ff00ff");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->name, "fetch_rss_feed");
  // "cmd" has moved into the name and is no longer among the arguments.
  EXPECT_EQ(call->args, (Json{{"url", "u"}, {"feedId", "f"}}));
  EXPECT_TRUE(call->error.empty());
}

TEST(PageMessage, MessagesNotFromThisRunsScriptAreDropped) {
  const std::string call = R"({"cmd":"save_app_data","data":"x"})";
  // Each text breaks one condition for having someone to answer: a wrong or absent key, a token
  // that is empty, not hex or one character over 64, a call number sent as a string, or a message
  // that is not a JSON object.
  for (const std::string& text : {
           message(call, "another key"),
           message(call, kKey, ""),
           message(call, kKey, "\");alert(1);(\""),  // would be spliced into the reply script
           message(call, kKey, std::string(65, 'a')),
           std::string(R"({"cmd":"save_app_data","callback":1,"error":1,"data":"forged"})"),
           std::string(R"({"__key":")") + kKey + R"(","load":"ab","callback":"7","call":"{}"})",
           std::string("not json"),
           std::string("[]"),
       }) {
    EXPECT_FALSE(read_page_message(text, kKey)) << text;
  }
}

TEST(PageMessage, AMalformedCallIsAnsweredWithAnError) {
  // The first three texts hold half a surrogate pair, in a value or in the command name. The next
  // is cut off, and 14e350 is well-formed but too large for a double, so the parser throws there
  // too. The last three parse but give no command name as a string.
  const struct {
    std::string call_text;
    const char* error;
  } cases[] = {
      {R"({"cmd":"save_app_data","data":"a\ud800b"})",
       "invalid args: text with a lone UTF-16 surrogate is not valid Unicode"},
      {R"({"cmd":"fetch_rss_feed","url":"\udc00","feedId":"f"})",
       "invalid args: text with a lone UTF-16 surrogate is not valid Unicode"},
      {R"({"cmd":"x\ud83d"})",
       "invalid args: text with a lone UTF-16 surrogate is not valid Unicode"},
      {R"({"cmd":"save_app_data","data":)", "invalid args: the call is not valid JSON text"},
      {R"({"cmd":"open_url","url":14e350})", "invalid args: the call is not valid JSON text"},
      {R"({"data":"x"})", "invalid call: no command name"},
      {R"({"cmd":1})", "invalid call: no command name"},
      {R"("save_app_data")", "invalid call: no command name"},
  };
  for (const auto& c : cases) {
    const auto call = read_page_message(message(c.call_text), kKey);
    // A broken call must still come back as a call, unlike a dropped message, or the page would
    // get no reason for the failure.
    ASSERT_TRUE(call) << c.call_text;
    EXPECT_EQ(call->error, c.error) << c.call_text;
    EXPECT_EQ(call->id, 7);
  }
  // A surrogate pair is fine.
  const auto paired = read_page_message(message(R"({"cmd":"c","data":"\ud83d\ude00"})"), kKey);
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->args["data"], "\xF0\x9F\x98\x80");
}

TEST(PageMessage, ReservedMembersAreNotArguments) {
  const auto call = read_page_message(
      message(R"({"cmd":"open_url","url":"u","callback":1,"error":2,"__key":"k"})"), kKey);
  ASSERT_TRUE(call);
  // The call's own "callback" of 1 is removed, not used: the number comes from the message around
  // it.
  EXPECT_EQ(call->args, (Json{{"url", "u"}}));
}

TEST(PageLoads, AnswersOwedToAnOlderDocumentAreDropped) {
  PageLoads loads;
  EXPECT_FALSE(loads.is_open("aa"));  // never called from
  EXPECT_FALSE(loads.park("aa", 1, "[1]"));
  loads.open("aa");
  loads.open("bb");
  EXPECT_TRUE(loads.park("aa", 1, "[1]"));
  loads.open("aa");  // the same load calling again keeps what waits for it
  EXPECT_TRUE(loads.is_open("bb"));
  loads.clear();  // the page reloaded
  EXPECT_FALSE(loads.is_open("aa"));
  // Clearing also threw away "[1]", which had been parked and not yet fetched.
  EXPECT_FALSE(loads.take("aa", 1));
  EXPECT_FALSE(loads.park("aa", 2, "[2]"));
  loads.open("cc");
  EXPECT_TRUE(loads.is_open("cc"));
  // Opening a new load doesn't bring an earlier one back.
  EXPECT_FALSE(loads.is_open("aa"));
}

TEST(PageLoads, AWaitingAnswerGoesOnceToItsOwnLoadAndCall) {
  PageLoads loads;
  loads.open("aa");
  loads.open("bb");
  ASSERT_TRUE(loads.park("aa", 1, "\"one\""));
  ASSERT_TRUE(loads.park("aa", 2, "\"two\""));
  EXPECT_FALSE(loads.take("bb", 1));  // call numbers start at 1 in every load
  EXPECT_FALSE(loads.take("aa", 3));
  // Answers may be fetched in another order than they were parked; taking the second leaves the
  // first waiting.
  EXPECT_EQ(loads.take("aa", 2), "\"two\"");
  EXPECT_FALSE(loads.take("aa", 2));
  EXPECT_EQ(loads.take("aa", 1), "\"one\"");
  EXPECT_TRUE(loads.is_open("aa"));  // open for the page's later calls
}

TEST(PageLoads, OnlyAPathWithALoadTokenAndACallNumberAsksForAnAnswer) {
  EXPECT_EQ(answer_request("/__answers/00ff00ff/12"),
            (std::pair<std::string, long long>{"00ff00ff", 12}));
  // Among the refused paths are a missing token or number, upper-case hex, a sign, a query, a
  // further segment, a leading zero, a prefix that isn't at the start, and lengths one over the
  // limit: 16 digits and a token of 65 characters.
  for (const std::string& path : std::initializer_list<std::string>{
           "/index.html", "/__answers/", "/__answers/00ff", "/__answers/00ff/", "/__answers//1",
           "/__answers/00FF/1", "/__answers/0a/1b", "/__answers/0a/1/2", "/__answers/0a/-1",
           "/__answers/0a/1?x", "/x/__answers/0a/1", "/__answers/0a/1234567890123456",
           "/__answers/0a/01", "/__answers/" + std::string(65, 'a') + "/1"}) {
    EXPECT_FALSE(answer_request(path)) << path;
  }
}

}  // namespace
}  // namespace quorvel
