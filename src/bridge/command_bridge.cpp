/*
 * Builds a table of named commands and runs an incoming call where its command says it runs. make
 * checks the lists first; handle then looks the name up and, under guard_call, calls the body at
 * once, passes it to run_task or starts the deferred body with the route. Failures travel as
 * exceptions up to guard_call, which turns them into failure replies, so the noexcept functions
 * around it let none out.
 */
#include "bridge/command_bridge.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace quorvel {

Command on_window_thread(std::string name, CommandBody body) {
  return {std::move(name), RunsOn::window_thread, std::move(body), nullptr};
}

Command as_task(std::string name, CommandBody body) {
  return {std::move(name), RunsOn::task, std::move(body), nullptr};
}

Command with_deferred_reply(std::string name, DeferredBody body) {
  return {std::move(name), RunsOn::deferred_reply, nullptr, std::move(body)};
}

void spawn_detached_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

ReplyRoute reply_once(ReplyRoute route) {
  // Copying a std::function copies its captures, so the flag sits behind a shared_ptr and all
  // copies of the route see the same one. exchange returns the old value: of two threads racing to
  // answer, only the one that gets false passes its outcome on.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [route = std::move(route), answered](const Outcome& outcome) {
    if (!answered->exchange(true)) route(outcome);
  };
}

void guard_call(const std::string& name, const ReplyRoute& reply,
                const std::function<void()>& dispatch) noexcept {
  try {
    dispatch();
    return;
  } catch (const ArgumentError& error) {
    // Building the text or replying may itself throw. The inner handler swallows that and control
    // falls to the last reply below, which is why a reply that worked must return here.
    try {
      reply(Outcome::failure(error.what()));
      return;
    } catch (...) {
    }
  } catch (const std::exception& error) {
    try {
      reply(Outcome::failure("command " + name + " failed: " + error.what()));
      return;
    } catch (...) {
    }
  } catch (...) {
  }
  // Out of memory even for the error text: answer with what needs none.
  try {
    reply(Outcome::failure("command failed"));
  } catch (...) {
  }
}

void answer_with(const std::string& name, const ReplyRoute& reply,
                 const std::function<Outcome()>& body) noexcept {
  guard_call(name, reply, [&] { reply(body()); });
}

void run_task(const TaskSpawner& spawn, const std::string& name, const ReplyRoute& reply,
              std::function<Outcome()> body) noexcept {
  try {
    spawn([name, reply, body = std::move(body)] { answer_with(name, reply, body); });
  } catch (const std::exception& error) {
    // No thread could be started (system_error, bad_alloc): the call still
    // gets its answer.
    answer_with(name, reply, [&]() -> Outcome {
      // Joined inside the body rather than before the call, so a throw while building the text is
      // caught by answer_with.
      return Outcome::failure("command " + name + " failed: " + error.what());
    });
  }
}

Expected<CommandBridge> CommandBridge::make(const std::vector<CommandList>& lists,
                                            TaskSpawner spawn) {
  std::unordered_map<std::string, Command> commands;
  for (const CommandList& list : lists) {
    for (const Command& command : list) {
      const bool has_body =
          command.runs_on == RunsOn::deferred_reply ? bool(command.deferred) : bool(command.body);
      if (!has_body) return Unexpected("command " + command.name + " has no body");
      if (!commands.emplace(command.name, command).second) {
        return Unexpected("command " + command.name + " is listed twice");
      }
    }
  }
  return CommandBridge(std::move(commands), std::move(spawn));
}

std::vector<std::string> CommandBridge::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void CommandBridge::handle(CommandCall call) const noexcept {
  const std::string& name = call.name;
  const ReplyRoute& reply = call.reply;
  const auto found = commands_.find(name);
  if (found == commands_.end()) {
    answer_with(name, reply, [&] {
      // With no such entry in the table, `builtin:fs.read_file` answers "operation fs.read_file is
      // not allowed".
      if (name.starts_with(kBuiltinPrefix)) {
        return Outcome::failure("operation " + name.substr(kBuiltinPrefix.size()) +
                                " is not allowed");
      }
      return Outcome::failure("command " + name + " not found");
    });
    return;
  }
  const Command& command = found->second;
  switch (command.runs_on) {
    case RunsOn::window_thread:
      guard_call(name, reply,
                 [&] { reply(command.body(CommandArgs(name, std::move(call.args)))); });
      return;
    case RunsOn::task:
      guard_call(name, reply, [&] {
        // The closure owns its copy of the body and the arguments, so the task needs neither the
        // call nor the table once handle has returned.
        run_task(spawn_, name, reply,
                 [body = command.body, args = CommandArgs(name, std::move(call.args))] {
                   return body(args);
                 });
      });
      return;
    case RunsOn::deferred_reply:
      guard_call(name, reply,
                 [&] { command.deferred(CommandArgs(name, std::move(call.args)), reply); });
      return;
  }
}

}  // namespace quorvel
