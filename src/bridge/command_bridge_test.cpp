#include "bridge/command_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Records every body call and every reply; tasks run on real threads.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<Outcome> replies;

  ReplyRoute route() {
    return [this](const Outcome& outcome) {
      std::lock_guard lock(mutex);
      replies.push_back(outcome);
      changed.notify_all();
    };
  }
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  void wait_for_replies(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return replies.size() >= count; }));
  }
};

// " limit N" for a fetch asked with a limit.
std::string limit_note(std::optional<int> limit) {
  return limit ? " limit " + std::to_string(*limit) : "";
}

CommandBridge make_bridge(Recorder& recorder, TaskSpawner spawn = spawn_detached_task) {
  return CommandBridge(
      CommandBodies{
          .load_app_data =
              [&] {
                recorder.note("load");
                return Outcome::success("stored");
              },
          .save_app_data =
              [&](const std::string& data) {
                recorder.note("save " + data);
                return Outcome::success();
              },
          .open_url =
              [&](const std::string& url) {
                recorder.note("open " + url);
                return Outcome::success();
              },
          .fetch_rss_feed =
              [&](const std::string& url, const std::string& id, std::optional<int> limit) {
                recorder.note("fetch " + url + " " + id + limit_note(limit));
                return Outcome::success(Json::array());
              },
          .load_stored_items =
              [&](const std::string& id, int limit) {
                recorder.note("stored " + id + " " + std::to_string(limit));
                return Outcome::success();
              },
          .load_stored_feeds =
              [&](const std::optional<std::vector<std::string>>& ids, int limit) {
                std::string note = "stored feeds";
                if (!ids) note += " *";
                for (const std::string& id : ids.value_or(std::vector<std::string>{}))
                  note += " " + id;
                recorder.note(note + " " + std::to_string(limit));
                return Outcome::success();
              },
          .feed_status =
              [&](const std::string& id) {
                recorder.note("status " + id);
                return Outcome::success();
              },
          .mark_items_read =
              [&](const std::string& id, const std::vector<std::string>& ids, bool read) {
                std::string note = "mark " + id;
                for (const std::string& item : ids) note += " " + item;
                recorder.note(note + (read ? " read" : " unread"));
                return Outcome::success();
              },
          .mark_feed_read =
              [&](const std::string& id) {
                recorder.note("mark all " + id);
                return Outcome::success();
              },
          .refresh_feed =
              [&](const std::string& url, const std::string& id, std::optional<int> limit) {
                recorder.note("refresh " + url + " " + id + limit_note(limit));
                return Outcome::success();
              },
          .keep_stored_feeds =
              [&](const std::vector<std::string>& ids) {
                std::string note = "keep";
                for (const std::string& id : ids) note += " " + id;
                recorder.note(note);
                return Outcome::success();
              },
          .item_store_notice =
              [&] {
                recorder.note("notice");
                return Outcome::success();
              },
          .discover_feed =
              [&](const std::string& url) {
                recorder.note("discover " + url);
                return Outcome::success();
              },
          .import_opml =
              [&](bool opened_file, ReplyRoute reply) {
                recorder.note(opened_file ? "import opened" : "import chosen");
                reply(Outcome::success());
              },
          .export_opml =
              [&](const std::string& data, ReplyRoute reply) {
                recorder.note("export " + data);
                reply(Outcome::success());
              },
      },
      std::move(spawn));
}

struct ArgCase {
  const char* command;
  const char* args;
  const char* error;
};

TEST(CommandBridge, ArgumentErrorsAreAnsweredAndBodiesDoNotRun) {
  const ArgCase cases[] = {
      {"save_app_data", "{}",
       "invalid args `data` for command `save_app_data`: command save_app_data missing required "
       "key data"},
      {"save_app_data", R"({"data":{"feeds":[]}})",
       "invalid args `data` for command `save_app_data`: invalid type: map, expected a string"},
      {"save_app_data", R"({"data":[1]})",
       "invalid args `data` for command `save_app_data`: invalid type: sequence, expected a "
       "string"},
      {"save_app_data", R"({"Data":"x"})",
       "invalid args `data` for command `save_app_data`: command save_app_data missing required "
       "key data"},
      {"open_url", R"({"url":null})",
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_url", R"({"url":true})",
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_url", R"({"url":1})",
       "invalid args `url` for command `open_url`: invalid type: integer `1`, expected a string"},
      {"open_url", R"({"url":-7})",
       "invalid args `url` for command `open_url`: invalid type: integer `-7`, expected a string"},
      {"open_url", R"({"url":1.5})",
       "invalid args `url` for command `open_url`: invalid type: floating point `1.5`, expected a "
       "string"},
      {"fetch_rss_feed", R"({"url":"http://a/"})",
       "invalid args `feedId` for command `fetch_rss_feed`: command fetch_rss_feed missing "
       "required key feedId"},
      {"fetch_rss_feed", "{}",
       "invalid args `url` for command `fetch_rss_feed`: command fetch_rss_feed missing required "
       "key url"},
      {"fetch_rss_feed", R"({"url":"u","feedId":"x\"y"})", nullptr},
      {"discover_feed", "{}",
       "invalid args `url` for command `discover_feed`: command discover_feed missing required "
       "key url"},
      {"export_opml", R"({"data":7})",
       "invalid args `data` for command `export_opml`: invalid type: integer `7`, expected a "
       "string"},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Recorder recorder;
    make_bridge(recorder).handle({c.command, Json::parse(c.args), recorder.route()});
    recorder.wait_for_replies(1);
    ASSERT_EQ(recorder.replies.size(), 1u);
    if (c.error) {
      EXPECT_FALSE(recorder.replies[0].ok);
      EXPECT_EQ(recorder.replies[0].error, c.error);
      EXPECT_TRUE(recorder.calls.empty());
    } else {
      EXPECT_TRUE(recorder.replies[0].ok);
    }
  }
}

TEST(CommandBridge, ItemStoreCommandsTakeTheirArgumentsOrAnswerTheFirstError) {
  const struct {
    const char* command;
    const char* args;
    const char* answer;  // the body called, or the error text
  } cases[] = {
      {"load_stored_items", R"({"feedId":"f","limit":10})", "stored f 10"},
      {"load_stored_items", R"({"feedId":"f","limit":-1})",
       "invalid args `limit` for command `load_stored_items`: invalid type: integer `-1`, expected "
       "a count from 0 to 100000"},
      {"load_stored_items", R"({"feedId":"f","limit":2.5})",
       "invalid args `limit` for command `load_stored_items`: invalid type: floating point `2.5`, "
       "expected a count from 0 to 100000"},
      {"load_stored_items", R"({"limit":3})",
       "invalid args `feedId` for command `load_stored_items`: command load_stored_items missing "
       "required key feedId"},
      {"load_stored_feeds", R"({"feedIds":["f","g"],"limit":10})", "stored feeds f g 10"},
      {"load_stored_feeds", R"({"feedIds":[],"limit":0})", "stored feeds 0"},
      {"load_stored_feeds", R"({"limit":100000})", "stored feeds * 100000"},
      {"load_stored_feeds", R"({"feedIds":["f"],"limit":100001})",
       "invalid args `limit` for command `load_stored_feeds`: invalid type: integer `100001`, "
       "expected a count from 0 to 100000"},
      {"load_stored_feeds", R"({"feedIds":["f"]})",
       "invalid args `limit` for command `load_stored_feeds`: command load_stored_feeds missing "
       "required key limit"},
      {"load_stored_feeds", R"({"feedIds":null,"limit":10})",
       "invalid args `feedIds` for command `load_stored_feeds`: invalid type: null, expected a "
       "sequence"},
      {"load_stored_feeds", R"({"feedIds":["f",2],"limit":10})",
       "invalid args `feedIds` for command `load_stored_feeds`: invalid type: integer `2`, "
       "expected a string"},
      {"feed_status", R"({"feedId":"f"})", "status f"},
      {"mark_items_read", R"({"feedId":"f","ids":["a","b"],"read":true})", "mark f a b read"},
      {"mark_items_read", R"({"feedId":"f","ids":[],"read":false})", "mark f unread"},
      {"mark_items_read", R"({"feedId":"f","ids":"a","read":true})",
       "invalid args `ids` for command `mark_items_read`: invalid type: string \"a\", expected a "
       "sequence"},
      {"mark_items_read", R"({"feedId":"f","ids":["a",1],"read":true})",
       "invalid args `ids` for command `mark_items_read`: invalid type: integer `1`, expected a "
       "string"},
      {"mark_items_read", R"({"feedId":"f","ids":["a"],"read":1})",
       "invalid args `read` for command `mark_items_read`: invalid type: integer `1`, expected a "
       "boolean"},
      {"mark_feed_read", R"({"feedId":"f"})", "mark all f"},
      {"refresh_feed", R"({"url":"u","feedId":"f"})", "refresh u f"},
      {"refresh_feed", R"({"url":"u"})",
       "invalid args `feedId` for command `refresh_feed`: command refresh_feed missing required "
       "key feedId"},
      {"keep_stored_feeds", R"({"feedIds":["f","g"]})", "keep f g"},
      {"keep_stored_feeds", "[]",
       "invalid args `feedIds` for command `keep_stored_feeds`: command keep_stored_feeds missing "
       "required key feedIds"},
      {"item_store_notice", "{}", "notice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Recorder recorder;
    make_bridge(recorder).handle({c.command, Json::parse(c.args), recorder.route()});
    recorder.wait_for_replies(1);
    if (recorder.replies[0].ok) {
      EXPECT_EQ(recorder.calls, std::vector<std::string>{c.answer});
    } else {
      EXPECT_EQ(recorder.replies[0].error, c.answer);
      EXPECT_TRUE(recorder.calls.empty());
    }
  }
}

TEST(CommandBridge, AFetchTakesAnOptionalLimitFromNoneTo500) {
  // Both fetch commands read `limit` by one rule; each case runs through both.
  const struct {
    const char* limit;   // the member's JSON, or nullptr for no member
    const char* answer;  // what the body noted after "<command> u f", or the error's type part
  } cases[] = {
      {nullptr, ""},
      {"0", " limit 0"},
      {"10", " limit 10"},
      {"500", " limit 500"},
      {"501", "invalid type: integer `501`, expected a count from 0 to 500"},
      {"-1", "invalid type: integer `-1`, expected a count from 0 to 500"},
      {"10.5", "invalid type: floating point `10.5`, expected a count from 0 to 500"},
      {"null", "invalid type: null, expected a count from 0 to 500"},
      {"true", "invalid type: boolean `true`, expected a count from 0 to 500"},
      {"[10]", "invalid type: sequence, expected a count from 0 to 500"},
      {"1e100", "invalid type: floating point `1e+100`, expected a count from 0 to 500"},
  };
  for (const auto& [command, noted] :
       {std::pair{"fetch_rss_feed", "fetch"}, std::pair{"refresh_feed", "refresh"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " limit " + (c.limit ? c.limit : "absent"));
      Json args = Json{{"url", "u"}, {"feedId", "f"}};
      if (c.limit) args["limit"] = Json::parse(c.limit);
      Recorder recorder;
      make_bridge(recorder).handle({command, args, recorder.route()});
      recorder.wait_for_replies(1);
      const bool accepted = c.limit == nullptr || std::string(c.answer).starts_with(" limit");
      if (accepted) {
        EXPECT_TRUE(recorder.replies[0].ok) << recorder.replies[0].error;
        EXPECT_EQ(recorder.calls, std::vector<std::string>{std::string(noted) + " u f" + c.answer});
      } else {
        EXPECT_EQ(recorder.replies[0].error,
                  "invalid args `limit` for command `" + std::string(command) + "`: " + c.answer);
        EXPECT_TRUE(recorder.calls.empty());
      }
    }
  }
}

TEST(CommandBridge, DescribesValuesLikeTheTypeMismatchMessage) {
  EXPECT_EQ(describe_json_value(Json("x")), "string \"x\"");
  EXPECT_EQ(describe_json_value(Json("a\"b\\c\n")), "string \"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(describe_json_value(Json(false)), "boolean `false`");
  EXPECT_EQ(describe_json_value(Json(2.0)), "floating point `2.0`");
  EXPECT_EQ(describe_json_value(Json(0.1)), "floating point `0.1`");
}

TEST(CommandBridge, NamesMatchExactly) {
  for (const char* name :
       {"Load_app_data", "load_app_data ", " open_url", "FETCH_RSS_FEED", "", "builtin"}) {
    Recorder recorder;
    make_bridge(recorder).handle({name, Json::object(), recorder.route()});
    ASSERT_EQ(recorder.replies.size(), 1u) << name;
    EXPECT_EQ(recorder.replies[0].error, std::string("command ") + name + " not found");
    EXPECT_TRUE(recorder.calls.empty());
  }
}

TEST(CommandBridge, DataCommandsAnswerBeforeHandleReturnsAndIgnoreExtraArguments) {
  Recorder recorder;
  const auto bridge =
      make_bridge(recorder, [](std::function<void()>) { FAIL() << "data commands never spawn"; });
  bridge.handle({"load_app_data", Json::parse(R"({"x":1})"), recorder.route()});
  bridge.handle({"save_app_data", Json::parse(R"({"data":"one","extra":[]})"), recorder.route()});
  bridge.handle({"save_app_data", Json::parse(R"({"data":"two"})"), recorder.route()});
  ASSERT_EQ(recorder.replies.size(), 3u);
  EXPECT_EQ(recorder.replies[0].value(), "stored");
  EXPECT_TRUE(recorder.replies[1].value().is_null());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"load", "save one", "save two"}));
}

TEST(CommandBridge, FileCommandsStartOnTheCallingThreadAndReadTheirArguments) {
  Recorder recorder;
  const auto bridge =
      make_bridge(recorder, [](std::function<void()>) { FAIL() << "choosers start at once"; });
  bridge.handle({"import_opml", Json::object(), recorder.route()});
  bridge.handle({"import_opml", Json{{"openedFile", true}}, recorder.route()});
  bridge.handle({"import_opml", Json{{"openedFile", "yes"}}, recorder.route()});
  bridge.handle({"export_opml", Json{{"data", "{}"}}, recorder.route()});
  ASSERT_EQ(recorder.replies.size(), 4u);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"import chosen", "import opened",
                                                      "import chosen", "export {}"}));
}

TEST(CommandBridge, CommandsWithoutABodyAreNotFound) {
  Recorder recorder;
  const CommandBridge bridge(CommandBodies{}, spawn_detached_task);
  for (const char* name : {"discover_feed", "import_opml", "export_opml"}) {
    bridge.handle({name, Json{{"url", "u"}, {"data", "d"}}, recorder.route()});
  }
  ASSERT_EQ(recorder.replies.size(), 3u);
  EXPECT_EQ(recorder.replies[1].error, "command import_opml not found");
}

TEST(CommandBridge, TaskCommandsRunOffTheCallingThreadAndOverlap) {
  // Two fetches that each wait for the other prove they run at the same time.
  std::atomic<int> started{0};
  Recorder recorder;
  CommandBodies bodies;
  bodies.fetch_rss_feed = [&](const std::string& url, const std::string&, std::optional<int>) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return started >= 2 ? Outcome::success(url) : Outcome::failure("ran alone");
  };
  const CommandBridge bridge(bodies, spawn_detached_task);
  const auto caller = std::this_thread::get_id();
  std::thread::id reply_thread;
  for (const char* url : {"a", "b"}) {
    bridge.handle({"fetch_rss_feed", Json{{"url", url}, {"feedId", "f"}}, [&](const Outcome& o) {
                     {
                       std::lock_guard lock(recorder.mutex);
                       reply_thread = std::this_thread::get_id();
                     }
                     recorder.route()(o);
                   }});
  }
  recorder.wait_for_replies(2);
  for (const Outcome& reply : recorder.replies) EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_NE(reply_thread, caller);
}

TEST(CommandBridge, AFailingBodyOrSpawnAnswersItsOwnCallWithAnError) {
  const std::function<Outcome()> throws_runtime = []() -> Outcome {
    throw std::runtime_error("disk on fire");
  };
  const std::function<Outcome()> throws_bad_alloc = []() -> Outcome { throw std::bad_alloc(); };
  const std::function<Outcome()> throws_int = []() -> Outcome { throw 7; };
  const TaskSpawner inline_spawn = [](std::function<void()> task) { task(); };
  const TaskSpawner no_threads = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const struct {
    const char* command;
    const std::function<Outcome()>& body;
    const TaskSpawner& spawn;
    std::string error;
  } cases[] = {
      {"load_app_data", throws_runtime, inline_spawn, "command load_app_data failed: disk on fire"},
      {"save_app_data", throws_bad_alloc, inline_spawn,
       "command save_app_data failed: std::bad_alloc"},
      {"open_url", throws_runtime, inline_spawn, "command open_url failed: disk on fire"},
      {"fetch_rss_feed", throws_bad_alloc, inline_spawn,
       "command fetch_rss_feed failed: std::bad_alloc"},
      {"fetch_rss_feed", throws_int, inline_spawn, "command failed"},
      {"fetch_rss_feed", throws_runtime, no_threads, "command fetch_rss_feed failed: "},
      {"discover_feed", throws_runtime, inline_spawn, "command discover_feed failed: disk on fire"},
      {"import_opml", throws_bad_alloc, inline_spawn, "command import_opml failed: std::bad_alloc"},
      {"export_opml", throws_runtime, inline_spawn, "command export_opml failed: disk on fire"},
      {"mark_feed_read", throws_runtime, inline_spawn,
       "command mark_feed_read failed: disk on fire"},
      {"load_stored_items", throws_bad_alloc, inline_spawn,
       "command load_stored_items failed: std::bad_alloc"},
      {"feed_status", throws_runtime, no_threads, "command feed_status failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Recorder recorder;
    const CommandBridge bridge(
        CommandBodies{
            .load_app_data = c.body,
            .save_app_data = [&](const std::string&) { return c.body(); },
            .open_url = [&](const std::string&) { return c.body(); },
            .fetch_rss_feed = [&](const std::string&, const std::string&,
                                  std::optional<int>) { return c.body(); },
            .load_stored_items = [&](const std::string&, int) { return c.body(); },
            .feed_status = [&](const std::string&) { return c.body(); },
            .mark_feed_read = [&](const std::string&) { return c.body(); },
            .discover_feed = [&](const std::string&) { return c.body(); },
            .import_opml = [&](bool, ReplyRoute reply) { reply(c.body()); },
            .export_opml = [&](const std::string&, ReplyRoute reply) { reply(c.body()); },
        },
        c.spawn);
    bridge.handle({c.command, Json{{"url", "u"}, {"feedId", "f"}, {"data", "d"}, {"limit", 10}},
                   reply_once(recorder.route())});
    ASSERT_EQ(recorder.replies.size(), 1u);
    EXPECT_FALSE(recorder.replies[0].ok);
    EXPECT_EQ(recorder.replies[0].error.rfind(c.error, 0), 0u) << recorder.replies[0].error;
  }
}

TEST(CommandBridge, AGuardedRouteAnswersOnceAndAThrowAfterTheAnswerIsDropped) {
  Recorder recorder;
  const ReplyRoute reply = reply_once(recorder.route());
  guard_call("builtin:fs.read_file", reply, [&] {
    reply(Outcome::success("first"));
    throw std::runtime_error("after the answer");
  });
  reply(Outcome::success("third"));
  ASSERT_EQ(recorder.replies.size(), 1u);
  EXPECT_EQ(recorder.replies[0].value(), "first");
}

}  // namespace
}  // namespace quorvel
