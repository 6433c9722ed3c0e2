#pragma once
// The command bridge: the host's only entry for requests from the page. It
// is one table of commands by name, put together at start from the lists
// each subsystem exports beside its bodies (and the shell's own `builtin:`
// operations); a name listed twice stops the start. Each command says where
// it runs, and its body reads its arguments through CommandArgs. See
// docs/command-channel.md.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/command_args.hpp"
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

// The shell's own operations are commands under this prefix.
inline constexpr std::string_view kBuiltinPrefix = "builtin:";

enum class RunsOn {
  window_thread,   // answered before the call returns, on the thread that delivered it
  task,            // on a task of its own, so the window never waits
  deferred_reply,  // starts on the delivering thread and answers later through the route
};

using CommandBody = std::function<Outcome(const CommandArgs& args)>;
using DeferredBody = std::function<void(const CommandArgs& args, ReplyRoute reply)>;

// One command: its name, where it runs and its body (`body`, or `deferred`
// for a deferred reply).
struct Command {
  std::string name;
  RunsOn runs_on = RunsOn::window_thread;
  CommandBody body;
  DeferredBody deferred;
};
using CommandList = std::vector<Command>;

Command on_window_thread(std::string name, CommandBody body);
Command as_task(std::string name, CommandBody body);
Command with_deferred_reply(std::string name, DeferredBody body);

// Runs a body off the delivering thread; returns at once.
using TaskSpawner = std::function<void(std::function<void()> task)>;

// Starts every task on a thread of its own, so any number run at once.
void spawn_detached_task(std::function<void()> task);

// A route that passes on only the first answer; later ones are dropped.
ReplyRoute reply_once(ReplyRoute route);

// Runs `dispatch`, which answers `reply` itself or hands it on; if it throws,
// the call is answered with the argument error, or with an error naming
// `name` (a route made by reply_once drops that answer when one was already
// given).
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
  // The table of every command in `lists`; fails naming a command listed
  // twice (or without a body).
  static Expected<CommandBridge> make(const std::vector<CommandList>& lists, TaskSpawner spawn);

  // Dispatches one call. Commands on the window's thread and unknown names
  // are answered before this returns; the others by their task or their
  // deferred reply. Nothing thrown escapes: every call is answered, a
  // failure as an error text.
  void handle(CommandCall call) const noexcept;

  // Every command's name, sorted.
  std::vector<std::string> names() const;

 private:
  CommandBridge(std::unordered_map<std::string, Command> commands, TaskSpawner spawn)
      : commands_(std::move(commands)), spawn_(std::move(spawn)) {}
  std::unordered_map<std::string, Command> commands_;
  TaskSpawner spawn_;
};

}  // namespace quorvel
