#include "shell/page_bridge_script.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A message as the page's script posts it, around the call's own text.
std::string message(const std::string& call_text, const std::string& key = kKey,
                    const std::string& load = "00ff00ff") {
  return Json{{"__key", key}, {"load", load}, {"callback", 7}, {"call", call_text}}.dump();
}

TEST(PageMessage, ACallIsReadWithItsLoadAndNumber) {
  const auto call =
      read_page_message(message(R"({"cmd":"fetch_rss_feed","url":"u","feedId":"f"})"), kKey);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->load, "00ff00ff");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->name, "fetch_rss_feed");
  EXPECT_EQ(call->args, (Json{{"url", "u"}, {"feedId", "f"}}));
  EXPECT_TRUE(call->error.empty());
}

TEST(PageMessage, MessagesNotFromThisRunsScriptAreDropped) {
  const std::string call = R"({"cmd":"save_app_data","data":"x"})";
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
  EXPECT_EQ(call->args, (Json{{"url", "u"}}));
}

TEST(PageAnswer, TheHeadGivesTheCallTheOutcomeAndTheLengthInBytes) {
  const struct {
    PageAnswer answer;
    const char* head;
  } cases[] = {
      {{12, false, R"("no")"}, "12 0 4\n"},
      {{1, true, "null"}, "1 1 4\n"},
      {{7, true, ""}, "7 1 0\n"},
      // Bytes, not characters: the page cuts the UTF-8 it receives.
      {{3, true, "\"\xE2\x80\xA8 \xF0\x9F\x98\x80 \\\" \\ud800\""}, "3 1 20\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_answer_head(c.answer), c.head) << c.answer.json;
}

TEST(PageAnswer, OnlyAPathWithALoadTokenAsksForAnswers) {
  EXPECT_EQ(answers_request_load("/__answers/00ff00ff"), "00ff00ff");
  for (const char* path : {"/index.html", "/__answers/", "/__answers/00FF", "/__answers/0a/1b",
                           "/__answers/0a?x", "/x/__answers/0a"}) {
    EXPECT_FALSE(answers_request_load(path)) << path;
  }
  EXPECT_FALSE(answers_request_load("/__answers/" + std::string(65, 'a')));
}

TEST(AnswerQueue, HandsOverEachAnswerOnceInOrderToItsOwnLoad) {
  AnswerQueue queue;
  queue.open_load("aa");
  queue.open_load("bb");
  EXPECT_TRUE(queue.put("aa", {1, true, "1"}));
  EXPECT_TRUE(queue.put("bb", {1, true, "2"}));
  EXPECT_TRUE(queue.put("aa", {2, false, R"("e")"}));
  const auto taken = queue.take("aa");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].id, 1);
  EXPECT_EQ(taken[1].json, R"("e")");
  EXPECT_FALSE(taken[1].ok);
  EXPECT_TRUE(queue.take("aa").empty());
  // The load stays open for the page's later calls.
  EXPECT_TRUE(queue.put("aa", {3, true, "3"}));
  EXPECT_EQ(queue.take("aa").size(), 1u);
  EXPECT_EQ(queue.take("bb").size(), 1u);
}

TEST(AnswerQueue, AnswersOwedToAnOlderDocumentAreDropped) {
  AnswerQueue queue;
  EXPECT_FALSE(queue.put("aa", {1, true, "1"}));  // never called from
  queue.open_load("aa");
  EXPECT_TRUE(queue.put("aa", {1, true, "1"}));
  queue.clear();  // the page reloaded
  EXPECT_TRUE(queue.take("aa").empty());
  EXPECT_FALSE(queue.put("aa", {2, true, "2"}));
  queue.open_load("bb");
  EXPECT_TRUE(queue.put("bb", {1, true, "1"}));
  EXPECT_FALSE(queue.put("aa", {3, true, "3"}));
}

}  // namespace
}  // namespace quorvel
