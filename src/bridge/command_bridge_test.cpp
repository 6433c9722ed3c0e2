/*
 * Runs calls through a real CommandBridge built from the program's own command lists, with bodies
 * that write down what they were asked. A test makes a Recorder, a RecordingHost over it and a
 * bridge over the host's lists, sends a call with the recorder's route, and compares the noted
 * calls and replies. Recorder and host must outlive the tasks, which reach them by reference, so
 * tests whose commands may run on another thread wait for the replies before looking. The later
 * tests swap in items that meet each other or throw, and spawners that run inline or fail.
 */
#include "bridge/command_bridge.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "items/item_command_list.hpp"
#include "links/link_commands.hpp"
#include "store/app_data_store.hpp"
#include "store/store_commands.hpp"
#include "subscriptions/subscription_commands.hpp"

namespace quorvel {
namespace {

// Records every body call and every reply; tasks run on real threads.
struct Recorder {
  // Guards `calls` and `replies`, which tasks fill from their own threads. Tests read both without
  // the lock, but only after the replies they expect have arrived.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<Outcome> replies;

  // The route holds a bare pointer to the recorder, and it does not filter: a call answered twice
  // shows up as a second entry in `replies`.
  ReplyRoute route() {
    return [this](const Outcome& outcome) {
      std::lock_guard lock(mutex);
      replies.push_back(outcome);
      // Notified with the mutex still held, so a waiter cannot return and let the recorder be
      // destroyed while notify_all is still using the condition variable.
      changed.notify_all();
    };
  }
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Waits for at least `count` replies, so surplus ones end the wait too; a test that wants an
  // exact number checks the size afterwards. The predicate is tested before sleeping, so replies
  // that came during handle are not missed. Five seconds bound the wait when an answer never
  // comes.
  void wait_for_replies(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return replies.size() >= count; }));
  }
};

// " limit N" for a fetch asked with a limit.
std::string limit_note(std::optional<int> limit) {
  // No limit gives an empty note while a limit of 0 gives " limit 0", so the tests can tell an
  // absent member from a zero.
  return limit ? " limit " + std::to_string(*limit) : "";
}

// Stands in for ItemCommands under the item store's real command list.
struct RecordingItems {
  // A reference, so the notes of the items land in the same list as those of the host's other
  // callbacks, in the order they were made.
  Recorder& recorder;
  Outcome fetch_rss_feed(const std::string& url, const std::string& id, std::optional<int> limit) {
    recorder.note("fetch " + url + " " + id + limit_note(limit));
    return Outcome::success(Json::array());
  }
  Outcome refresh_feed(const std::string& url, const std::string& id, std::optional<int> limit) {
    recorder.note("refresh " + url + " " + id + limit_note(limit));
    return Outcome::success();
  }
  Outcome load_stored_items(const std::string& id, int limit) {
    recorder.note("stored " + id + " " + std::to_string(limit));
    return Outcome::success();
  }
  // An absent list is noted as "*" and an empty one as nothing: no ids with limit 100000 gives
  // "stored feeds * 100000", while an empty list with limit 0 gives "stored feeds 0".
  Outcome load_stored_feeds(const std::optional<std::vector<std::string>>& ids, int limit) {
    std::string note = "stored feeds";
    if (!ids) note += " *";
    // value_or returns a vector by value, which the range-for keeps alive for the whole loop; with
    // no ids the loop simply does not run.
    for (const std::string& id : ids.value_or(std::vector<std::string>{})) note += " " + id;
    recorder.note(note + " " + std::to_string(limit));
    return Outcome::success();
  }
  // Feed, item ids and the flag go into one string, so a single comparison checks all three: feed
  // f with a and b gives "mark f a b read", and with no ids and false "mark f unread".
  Outcome mark_items_read(const std::string& id, const std::vector<std::string>& ids, bool read) {
    std::string note = "mark " + id;
    for (const std::string& item : ids) note += " " + item;
    recorder.note(note + (read ? " read" : " unread"));
    return Outcome::success();
  }
  Outcome mark_feed_read(const std::string& id) {
    recorder.note("mark all " + id);
    return Outcome::success();
  }
  Outcome keep_stored_feeds(const std::vector<std::string>& ids) {
    std::string note = "keep";
    for (const std::string& id : ids) note += " " + id;
    recorder.note(note);
    return Outcome::success();
  }
  Outcome item_store_notice() {
    recorder.note("notice");
    return Outcome::success();
  }
};

// A data folder of its own for the store's commands.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/quorvel-bridge-XXXXXX";
    path = mkdtemp(pattern);
  }
  // Removes the folder with whatever the store's commands wrote into it, so a host leaves nothing
  // behind for the next case.
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// The program's own command lists over bodies that note what they were
// asked: the data folder is a real one, links reach no desktop, file
// choosers are cancelled at once and no file was opened with the program.
// Discovery is real (nothing here gets as far as the network).
struct RecordingHost {
  explicit RecordingHost(Recorder& recorder) : recorder(recorder) {}
  // Must stay declared above `items`: members are initialised in declaration order, and the
  // initialiser of `items` reads this reference.
  Recorder& recorder;
  TempFolder folder;
  RecordingItems items{recorder};

  // The callbacks capture `this` and the item commands are built over the host's own `items`, so
  // the host must outlive a bridge made from these lists and the tasks that bridge started.
  std::vector<CommandList> lists() {
    const std::filesystem::path dir = folder.path;
    return {
        store_commands(
            [this, dir] {
              // Noted each time a store command asks for its folder, which lets a test count the
              // lookups and see that they come before the save.
              recorder.note("folder");
              return std::optional(dir);
            },
            [this](const std::filesystem::path&, const std::string& data) {
              recorder.note("saved " + data);
            }),
        link_commands([this](const std::string& link) -> Expected<void> {
          // The link is only written down; the empty Expected reports success to the command.
          recorder.note("open " + link);
          return {};
        }),
        items::item_command_list(items),
        subscriptions::subscription_commands(
            {[this](const FileChoice& choice,
                    std::function<void(std::optional<std::filesystem::path>)> answer) {
               recorder.note("choose " + choice.title);
               // Answers inside the call, as a chooser cancelled at once would, so the deferred
               // commands have replied by the time handle returns and need no waiting.
               answer(std::nullopt);
             },
             [this] {
               // No path means no file was opened with the program; the note shows that the
               // command asked here rather than through the chooser.
               recorder.note("opened");
               return std::optional<std::filesystem::path>();
             }}),
    };
  }
};

// A table that make refuses becomes an exception, which fails the test with make's own error text,
// so callers can use the result without checking it.
std::unique_ptr<CommandBridge> make_bridge(RecordingHost& host,
                                           TaskSpawner spawn = spawn_detached_task) {
  auto made = CommandBridge::make(host.lists(), std::move(spawn));
  if (!made) throw std::logic_error(made.error());
  return std::make_unique<CommandBridge>(std::move(*made));
}

struct ArgCase {
  const char* command;
  const char* args;
  const char* error;
};

// Each refused case must give the exact text the page receives and leave `calls` empty, which
// proves the body never started. Arguments are read in order and the first bad one wins:
// fetch_rss_feed with `{}` lacks both members but names only `url`. Member names are
// case-sensitive, so `Data` counts as a missing `data`. The one case with a null error is
// accepted: an escaped quote inside feedId is ordinary text.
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
    // Recorder and host are new for each case, so notes, replies and the data folder of one case
    // cannot leak into the next.
    Recorder recorder;
    RecordingHost host(recorder);
    // The bridge is a temporary that dies at the end of this statement, perhaps before a task has
    // run. That works because run_task copies the name, the route and the body into the task,
    // which then needs only the recorder and the host.
    make_bridge(host)->handle({c.command, Json::parse(c.args), recorder.route()});
    recorder.wait_for_replies(1);
    ASSERT_EQ(recorder.replies.size(), 1u);
    if (c.error) {
      EXPECT_FALSE(recorder.replies[0].ok);
      EXPECT_EQ(recorder.replies[0].error, c.error);
      // The host's callbacks note whatever they are asked, so an empty list means the arguments
      // were refused before anything was touched.
      EXPECT_TRUE(recorder.calls.empty());
    } else {
      EXPECT_TRUE(recorder.replies[0].ok);
    }
  }
}

// Covers both ends of the count range, with 0 and 100000 accepted, -1 and 100001 refused. Absent
// and null differ: load_stored_feeds without `feedIds` means all feeds ("*"), but `"feedIds":null`
// is a type error. A wrong element inside a list is reported under the list's key with the
// element's own type, as for `["f",2]`. Arguments that are an array instead of an object read as
// having no members, so keep_stored_feeds with `[]` reports a missing key.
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
    RecordingHost host(recorder);
    make_bridge(host)->handle({c.command, Json::parse(c.args), recorder.route()});
    recorder.wait_for_replies(1);
    // The reply decides what `answer` is compared with, and a wrong decision still fails: an
    // accepted call that should be refused compares its note with an error text, and a refused
    // call that should pass compares its error with a note.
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
  // Pairs the command's name with the word its body notes, since the two differ: refresh_feed is
  // noted as "refresh".
  for (const auto& [command, noted] :
       {std::pair{"fetch_rss_feed", "fetch"}, std::pair{"refresh_feed", "refresh"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " limit " + (c.limit ? c.limit : "absent"));
      // A braced list of pairs that each start with a string becomes a JSON object, here
      // `{"url":"u","feedId":"f"}`.
      Json args = Json{{"url", "u"}, {"feedId", "f"}};
      // The member is added only when the case has one. The text "null" therefore sends a real
      // JSON null, which is refused, while nullptr leaves `limit` out, which is accepted.
      if (c.limit) args["limit"] = Json::parse(c.limit);
      Recorder recorder;
      RecordingHost host(recorder);
      make_bridge(host)->handle({command, args, recorder.route()});
      recorder.wait_for_replies(1);
      // Told from the case itself and not from the reply, so a call that goes the wrong way fails.
      // The answer for an absent limit is empty and needs its own test; refusals begin with
      // "invalid type".
      const bool accepted = c.limit == nullptr || std::string(c.answer).starts_with(" limit");
      if (accepted) {
        EXPECT_TRUE(recorder.replies[0].ok) << recorder.replies[0].error;
        // For fetch_rss_feed with limit 10 this is "fetch" + " u f" + " limit 10"; without a limit
        // it ends after "f".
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
  // The value is six characters long: a, a quote, b, a backslash, c and a newline. The description
  // escapes the quote, the backslash and the newline, so the message stays on one line.
  EXPECT_EQ(describe_json_value(Json("a\"b\\c\n")), "string \"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(describe_json_value(Json(false)), "boolean `false`");
  // A whole number held as floating point keeps its ".0", so the page can tell it from the integer
  // `2`.
  EXPECT_EQ(describe_json_value(Json(2.0)), "floating point `2.0`");
  // Printed in the short form that reads back as the same number, not with the long tail of digits
  // a double really holds.
  EXPECT_EQ(describe_json_value(Json(0.1)), "floating point `0.1`");
}

// Lookup neither folds case nor trims spaces. "builtin" without its colon does not match the
// prefix, so it gets the ordinary "not found" answer rather than "not allowed", and the empty name
// gives "command  not found" with two spaces.
TEST(CommandBridge, NamesMatchExactly) {
  for (const char* name :
       {"Load_app_data", "load_app_data ", " open_url", "FETCH_RSS_FEED", "", "builtin"}) {
    Recorder recorder;
    RecordingHost host(recorder);
    make_bridge(host)->handle({name, Json::object(), recorder.route()});
    // Checked without waiting, because an unknown name is answered on the calling thread before
    // handle returns.
    ASSERT_EQ(recorder.replies.size(), 1u) << name;
    EXPECT_EQ(recorder.replies[0].error, std::string("command ") + name + " not found");
    EXPECT_TRUE(recorder.calls.empty());
  }
}

TEST(CommandBridge, DataCommandsAnswerBeforeHandleReturnsAndIgnoreExtraArguments) {
  Recorder recorder;
  RecordingHost host(recorder);
  // A spawner that fails the test when called: it proves the data commands stay on the calling
  // thread, so the four replies below can be counted without waiting.
  const auto bridge =
      make_bridge(host, [](std::function<void()>) { FAIL() << "data commands never spawn"; });
  ASSERT_TRUE(bridge);
  // The first load runs on an empty folder and must answer kEmptyDocument; the last runs after two
  // saves and must answer "two", the later one. The unread members `x` and `extra` change nothing.
  bridge->handle({"load_app_data", Json::parse(R"({"x":1})"), recorder.route()});
  bridge->handle({"save_app_data", Json::parse(R"({"data":"one","extra":[]})"), recorder.route()});
  bridge->handle({"save_app_data", Json::parse(R"({"data":"two"})"), recorder.route()});
  bridge->handle({"load_app_data", Json::object(), recorder.route()});
  ASSERT_EQ(recorder.replies.size(), 4u);
  EXPECT_EQ(recorder.replies[0].value(), kEmptyDocument);
  EXPECT_TRUE(recorder.replies[1].value().is_null());
  EXPECT_EQ(recorder.replies[3].value(), "two");
  // Four calls look the folder up four times, and each save adds its note after its own lookup:
  // load, save one, save two, load.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"folder", "folder", "saved one", "folder",
                                                      "saved two", "folder"}));
}

TEST(CommandBridge, FileCommandsStartOnTheCallingThreadAndReadTheirArguments) {
  Recorder recorder;
  RecordingHost host(recorder);
  const auto bridge =
      make_bridge(host, [](std::function<void()>) { FAIL() << "choosers start at once"; });
  bridge->handle({"import_opml", Json::object(), recorder.route()});
  // Only the boolean true takes the path of the opened file. The string "yes" in the next call
  // counts as false, so that call shows the chooser as if the member were absent.
  bridge->handle({"import_opml", Json{{"openedFile", true}}, recorder.route()});
  bridge->handle({"import_opml", Json{{"openedFile", "yes"}}, recorder.route()});
  bridge->handle({"export_opml", Json{{"data", "{}"}}, recorder.route()});
  ASSERT_EQ(recorder.replies.size(), 4u);
  // A cancelled choice answers null.
  for (const Outcome& reply : recorder.replies) EXPECT_TRUE(reply.value().is_null());
  // Three chooser notes for four calls: the second import asked for the opened file, got none and
  // answered null without falling back to a chooser.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"choose Import Subscriptions", "opened",
                                                      "choose Import Subscriptions",
                                                      "choose Export Subscriptions"}));
}

TEST(CommandBridge, ANameListedTwiceOrWithoutABodyStopsTheStart) {
  const auto answer_null = [](const CommandArgs&) { return Outcome::success(); };
  // The two `open_url` entries stand in different lists and run in different ways, so the clash is
  // found by name alone, across the whole table.
  const auto twice = CommandBridge::make(
      {{on_window_thread("a", answer_null), as_task("open_url", answer_null)}, {link_commands()}},
      spawn_detached_task);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "command open_url is listed twice");
  // An empty function converts to false, and for a deferred reply only the `deferred` slot counts,
  // so a null there is refused at the start and not when the first call arrives.
  const auto bodiless =
      CommandBridge::make({{with_deferred_reply("c", nullptr)}}, spawn_detached_task);
  ASSERT_FALSE(bodiless);
  EXPECT_EQ(bodiless.error(), "command c has no body");
  // Given as b then a, and kept in an unordered map, so the order a, b can only come from the sort
  // in names().
  const auto names = CommandBridge::make(
      {{on_window_thread("b", answer_null)}, {as_task("a", answer_null)}}, spawn_detached_task);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->names(), (std::vector<std::string>{"a", "b"}));
}

TEST(CommandBridge, TaskCommandsRunOffTheCallingThreadAndOverlap) {
  // Two fetches that each wait for the other prove they run at the same time.
  std::atomic<int> started{0};
  Recorder recorder;
  // fetch_rss_feed here hides the base's version and does not override it, as nothing is virtual;
  // it is reached because the list below is built from this type. The initialiser fills the base
  // part first, then the reference to the shared counter.
  struct MeetingItems : RecordingItems {
    std::atomic<int>& started;
    Outcome fetch_rss_feed(const std::string& url, const std::string&, std::optional<int>) {
      ++started;
      // The deadline turns a failure into an answer: if tasks ran one after another, the first
      // would see a count of 1 for five seconds and reply "ran alone" instead of hanging the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (started < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return started >= 2 ? Outcome::success(url) : Outcome::failure("ran alone");
    }
  } items{{recorder}, started};
  // Before `::` the compiler looks only for namespaces and types, so `items::` is the namespace
  // even though a local object has the same name.
  const auto bridge = CommandBridge::make({items::item_command_list(items)}, spawn_detached_task);
  ASSERT_TRUE(bridge);
  const auto caller = std::this_thread::get_id();
  std::thread::id reply_thread;
  for (const char* url : {"a", "b"}) {
    // The route refers to locals of this test, which the wait for two replies below keeps alive
    // long enough.
    bridge->handle({"fetch_rss_feed", Json{{"url", url}, {"feedId", "f"}}, [&](const Outcome& o) {
                      {
                        // Both tasks write `reply_thread`, so the recorder's mutex guards it. The
                        // inner block must release the lock before the recorder's route runs,
                        // since that locks the same mutex and std::mutex cannot be locked twice by
                        // one thread.
                        std::lock_guard lock(recorder.mutex);
                        reply_thread = std::this_thread::get_id();
                      }
                      recorder.route()(o);
                    }});
  }
  recorder.wait_for_replies(2);
  for (const Outcome& reply : recorder.replies) EXPECT_TRUE(reply.ok) << reply.error;
  // Holds the thread of whichever task wrote last. Each write comes before its own reply is
  // recorded, so after two replies both are done and the plain read is in order.
  EXPECT_NE(reply_thread, caller);
}

TEST(CommandBridge, AFailingBodyOrSpawnAnswersItsOwnCallWithAnError) {
  const std::function<Outcome()> throws_runtime = []() -> Outcome {
    throw std::runtime_error("disk on fire");
  };
  const std::function<Outcome()> throws_bad_alloc = []() -> Outcome { throw std::bad_alloc(); };
  // An int is not a std::exception, so guard_call has no text to quote and falls through to the
  // fixed "command failed", without the command's name.
  const std::function<Outcome()> throws_int = []() -> Outcome { throw 7; };
  // Runs the task before the spawner returns, so the reply is there when handle returns and the
  // test needs no wait.
  const TaskSpawner inline_spawn = [](std::function<void()> task) { task(); };
  // Throws as std::thread does when the system has no thread to give. The body then never runs,
  // and run_task answers on the calling thread.
  const TaskSpawner no_threads = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const struct {
    const char* command;
    // References to the functions above, which outlive the loop. The error is held as a prefix,
    // since the system's own text after "failed: " is not the same everywhere.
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
      {"mark_items_read", throws_runtime, no_threads, "command mark_items_read failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Recorder recorder;
    // Every body below the lists is the case's.
    struct ThrowingItems {
      const std::function<Outcome()>& body;
      Outcome fetch_rss_feed(const std::string&, const std::string&, std::optional<int>) {
        return body();
      }
      Outcome refresh_feed(const std::string&, const std::string&, std::optional<int>) {
        return body();
      }
      Outcome load_stored_items(const std::string&, int) { return body(); }
      Outcome load_stored_feeds(const std::optional<std::vector<std::string>>&, int) {
        return body();
      }
      Outcome mark_items_read(const std::string&, const std::vector<std::string>&, bool) {
        return body();
      }
      Outcome mark_feed_read(const std::string&) { return body(); }
      Outcome keep_stored_feeds(const std::vector<std::string>&) { return body(); }
      Outcome item_store_notice() { return body(); }
    } items{c.body};
    // Both callbacks throw through the case's body, so import and export fail on the calling
    // thread inside the deferred body, where guard_call catches it. The results are dropped
    // because only the throw matters.
    CommandList subscriptions = subscriptions::subscription_commands(
        {[&](const FileChoice&, std::function<void(std::optional<std::filesystem::path>)>) {
           (void)c.body();
         },
         [&] {
           (void)c.body();
           return std::optional<std::filesystem::path>();
         }});
    for (Command& command : subscriptions) {
      if (command.name == "discover_feed") {
        // Discovery takes no callback from the lists above, so its body is replaced to throw like
        // the rest. This has to happen before make, which copies the commands into its table.
        command.body = [&](const CommandArgs&) { return c.body(); };
      }
    }
    const auto bridge =
        CommandBridge::make({store_commands([&] {
                               (void)c.body();
                               return std::optional<std::filesystem::path>();
                             }),
                             link_commands([&](const std::string&) -> Expected<void> {
                               (void)c.body();
                               return {};
                             }),
                             items::item_command_list(items), subscriptions},
                            c.spawn);
    ASSERT_TRUE(bridge);
    // One argument object serves all the cases: it has every member that the listed commands
    // require, and each command ignores those it does not read.
    bridge->handle({c.command,
                    Json{{"url", "https://u.example/"},
                         {"feedId", "f"},
                         {"data", "d"},
                         {"limit", 10},
                         {"ids", Json::array()},
                         {"read", true}},
                    reply_once(recorder.route())});
    // Exactly one: a failure must be answered, and answered once, even where the throw passes
    // through both the task and the spawner.
    ASSERT_EQ(recorder.replies.size(), 1u);
    EXPECT_FALSE(recorder.replies[0].ok);
    // rfind with position 0 can match only at the start, so a result of 0 means the error begins
    // with the expected text.
    EXPECT_EQ(recorder.replies[0].error.rfind(c.error, 0), 0u) << recorder.replies[0].error;
  }
}

// Three answers compete for one call: "first", the error guard_call makes from the throw, and
// "third". The copies of the route share one flag, so only "first" reaches the recorder, and the
// exception does not leave guard_call.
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
