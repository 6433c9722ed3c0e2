#pragma once
// The command bridge: the host's only entry for requests from the page. It
// knows the commands by name, takes their text arguments and decides
// where each runs; the bodies are plain functions handed in at start.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/outcome.hpp"

namespace quorvel {

// Answers one call; may be used from any thread, exactly once.
using ReplyRoute = std::function<void(const Outcome&)>;

struct CommandCall {
  std::string name;
  Json args;  // the call's argument object
  ReplyRoute reply;
};

// The most items a fetch answers, so the most a `limit` may ask for.
inline constexpr int kMostAnsweredItems = 500;

struct CommandBodies {
  std::function<Outcome()> load_app_data;
  std::function<Outcome(const std::string& data)> save_app_data;
  std::function<Outcome(const std::string& url)> open_url;
  // A `limit` (0..kMostAnsweredItems) asks for the newest items and the
  // feed's figures instead of the whole list.
  std::function<Outcome(const std::string& url, const std::string& feed_id,
                        std::optional<int> limit)>
      fetch_rss_feed;
  // The item store's commands; each runs as a task of its own.
  std::function<Outcome(const std::string& feed_id, int limit)> load_stored_items = nullptr;
  // Many feeds' stored items at once; no ids: every stored feed.
  std::function<Outcome(const std::optional<std::vector<std::string>>& feed_ids, int limit)>
      load_stored_feeds = nullptr;
  std::function<Outcome(const std::string& feed_id)> feed_status = nullptr;
  std::function<Outcome(const std::string& feed_id, const std::vector<std::string>& ids, bool read)>
      mark_items_read = nullptr;
  std::function<Outcome(const std::string& feed_id)> mark_feed_read = nullptr;
  std::function<Outcome(const std::string& url, const std::string& feed_id,
                        std::optional<int> limit)>
      refresh_feed = nullptr;
  std::function<Outcome(const std::vector<std::string>& feed_ids)> keep_stored_feeds = nullptr;
  std::function<Outcome()> item_store_notice = nullptr;
  // Subscriptions. Discovery runs as a task; import and export first ask the
  // user for a file (on the delivering thread, the main one) and answer
  // through the route once that is done.
  std::function<Outcome(const std::string& url)> discover_feed = nullptr;
  std::function<void(bool opened_file, ReplyRoute reply)> import_opml = nullptr;
  std::function<void(const std::string& data, ReplyRoute reply)> export_opml = nullptr;
};

// Runs a body off the delivering thread; returns at once.
using TaskSpawner = std::function<void(std::function<void()> task)>;

// Starts every task on a thread of its own, so any number run at once.
void spawn_detached_task(std::function<void()> task);

// A route that passes on only the first answer; later ones are dropped.
ReplyRoute reply_once(ReplyRoute route);

// Runs `dispatch`, which answers `reply` itself or hands it on; if it throws,
// the call is answered with an error naming `name` (a route made by
// reply_once drops that answer when one was already given).
void guard_call(const std::string& name, const ReplyRoute& reply,
                const std::function<void()>& dispatch) noexcept;

// Runs `body` and answers with its outcome. No exception leaves: one thrown
// by the body (bad_alloc included) is answered as an error naming `name`.
void answer_with(const std::string& name, const ReplyRoute& reply,
                 const std::function<Outcome()>& body) noexcept;

// Starts `body` as a task that answers `reply`; when no task can be
// started, the call is answered with the error at once.
void run_task(const TaskSpawner& spawn, const std::string& name, const ReplyRoute& reply,
              std::function<Outcome()> body) noexcept;

class CommandBridge {
 public:
  CommandBridge(CommandBodies bodies, TaskSpawner spawn);

  // Dispatches one call. The data commands and unknown names are answered
  // before this returns; the others by their task. Nothing thrown escapes:
  // every call is answered, a failure as an error text.
  void handle(CommandCall call) const noexcept;

 private:
  CommandBodies bodies_;
  TaskSpawner spawn_;
};

// Takes the text member `key` of a call's arguments, or gives the argument
// error text for command `command`.
Expected<std::string> take_text_arg(const std::string& command, const std::string& key,
                                    const Json& args);

// How the page's JSON value is described in a type mismatch ("integer `1`").
std::string describe_json_value(const Json& value);

}  // namespace quorvel
