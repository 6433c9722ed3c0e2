#include "bridge/command_bridge.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace quorvel {

namespace {

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[40];
  // The shortest form that reads back as the same value.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string text = buffer;
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get<std::string>());
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "unknown value";
  }
}

Expected<std::string> take_text_arg(const std::string& command, const std::string& key,
                                    const Json& args) {
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  const auto member = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || member == args.end()) {
    return Unexpected(prefix + "command " + command + " missing required key " + key);
  }
  if (!member->is_string()) {
    return Unexpected(prefix + "invalid type: " + describe_json_value(*member) +
                      ", expected a string");
  }
  return member->get<std::string>();
}

namespace {

// Argument rules of the item store's commands, worded as take_text_arg words them.
std::string arg_prefix(const std::string& command, const char* key) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
}

Expected<const Json*> find_arg(const std::string& command, const char* key, const Json& args) {
  const auto member = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || member == args.end()) {
    return Unexpected(arg_prefix(command, key) + "command " + command + " missing required key " +
                      key);
  }
  return &*member;
}

Expected<int> take_count(const std::string& command, const char* key, const Json& args,
                         int most = 100000) {
  const auto value = find_arg(command, key, args);
  if (!value) return Unexpected(value.error());
  const Json& count = **value;
  if (!count.is_number_integer() || count.get<std::int64_t>() < 0 ||
      count.get<std::int64_t>() > most) {
    return Unexpected(arg_prefix(command, key) + "invalid type: " + describe_json_value(count) +
                      ", expected a count from 0 to " + std::to_string(most));
  }
  return count.get<int>();
}

// The optional `limit` of a fetch: none when the member is absent.
Expected<std::optional<int>> take_fetch_limit(const std::string& command, const Json& args) {
  if (!args.is_object() || !args.contains("limit")) return std::optional<int>();
  const auto limit = take_count(command, "limit", args, kMostAnsweredItems);
  if (!limit) return Unexpected(limit.error());
  return std::optional<int>(*limit);
}

Expected<bool> take_flag(const std::string& command, const char* key, const Json& args) {
  const auto value = find_arg(command, key, args);
  if (!value) return Unexpected(value.error());
  if (!(*value)->is_boolean()) {
    return Unexpected(arg_prefix(command, key) + "invalid type: " + describe_json_value(**value) +
                      ", expected a boolean");
  }
  return (*value)->get<bool>();
}

Expected<std::vector<std::string>> take_texts(const std::string& command, const char* key,
                                              const Json& args) {
  const auto value = find_arg(command, key, args);
  if (!value) return Unexpected(value.error());
  if (!(*value)->is_array()) {
    return Unexpected(arg_prefix(command, key) + "invalid type: " + describe_json_value(**value) +
                      ", expected a sequence");
  }
  std::vector<std::string> texts;
  for (const Json& entry : **value) {
    if (!entry.is_string()) {
      return Unexpected(arg_prefix(command, key) + "invalid type: " + describe_json_value(entry) +
                        ", expected a string");
    }
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// Answers an item store command from its arguments, or with the first
// argument error.
Outcome run_item_command(const CommandBodies& bodies, const CommandCall& call) {
  const std::string& name = call.name;
  const Json& args = call.args;
  if (name == "keep_stored_feeds") {
    const auto feed_ids = take_texts(name, "feedIds", args);
    if (!feed_ids) return Outcome::failure(feed_ids.error());
    return bodies.keep_stored_feeds(*feed_ids);
  }
  if (name == "item_store_notice") return bodies.item_store_notice();
  if (name == "load_stored_feeds") {
    std::optional<std::vector<std::string>> feed_ids;
    if (args.is_object() && args.contains("feedIds")) {
      auto named = take_texts(name, "feedIds", args);
      if (!named) return Outcome::failure(named.error());
      feed_ids = std::move(*named);
    }
    const auto limit = take_count(name, "limit", args);
    if (!limit) return Outcome::failure(limit.error());
    return bodies.load_stored_feeds(feed_ids, *limit);
  }
  if (name == "refresh_feed") {
    const auto url = take_text_arg(name, "url", args);
    if (!url) return Outcome::failure(url.error());
    const auto feed_id = take_text_arg(name, "feedId", args);
    if (!feed_id) return Outcome::failure(feed_id.error());
    const auto limit = take_fetch_limit(name, args);
    if (!limit) return Outcome::failure(limit.error());
    return bodies.refresh_feed(*url, *feed_id, *limit);
  }
  // The others name a feed first.
  const auto feed_id = take_text_arg(name, "feedId", args);
  if (!feed_id) return Outcome::failure(feed_id.error());
  if (name == "feed_status") return bodies.feed_status(*feed_id);
  if (name == "mark_feed_read") return bodies.mark_feed_read(*feed_id);
  if (name == "load_stored_items") {
    const auto limit = take_count(name, "limit", args);
    if (!limit) return Outcome::failure(limit.error());
    return bodies.load_stored_items(*feed_id, *limit);
  }
  // mark_items_read
  const auto ids = take_texts(name, "ids", args);
  if (!ids) return Outcome::failure(ids.error());
  const auto read = take_flag(name, "read", args);
  if (!read) return Outcome::failure(read.error());
  return bodies.mark_items_read(*feed_id, *ids, *read);
}

bool is_item_command(const std::string& name) {
  for (const char* known :
       {"load_stored_items", "load_stored_feeds", "feed_status", "mark_items_read",
        "mark_feed_read", "refresh_feed", "keep_stored_feeds", "item_store_notice"}) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

void spawn_detached_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

ReplyRoute reply_once(ReplyRoute route) {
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
      return Outcome::failure("command " + name + " failed: " + error.what());
    });
  }
}

CommandBridge::CommandBridge(CommandBodies bodies, TaskSpawner spawn)
    : bodies_(std::move(bodies)), spawn_(std::move(spawn)) {}

void CommandBridge::handle(CommandCall call) const noexcept {
  const std::string& name = call.name;
  const ReplyRoute& reply = call.reply;
  if (name == "load_app_data") {
    answer_with(name, reply, bodies_.load_app_data);
  } else if (name == "save_app_data") {
    answer_with(name, reply, [&] {
      const auto data = take_text_arg(name, "data", call.args);
      return data ? bodies_.save_app_data(*data) : Outcome::failure(data.error());
    });
  } else if (name == "open_url") {
    run_task(spawn_, name, reply, [body = bodies_.open_url, name, args = call.args] {
      const auto url = take_text_arg(name, "url", args);
      return url ? body(*url) : Outcome::failure(url.error());
    });
  } else if (name == "fetch_rss_feed") {
    run_task(spawn_, name, reply, [body = bodies_.fetch_rss_feed, name, args = call.args] {
      const auto url = take_text_arg(name, "url", args);
      if (!url) return Outcome::failure(url.error());
      const auto feed_id = take_text_arg(name, "feedId", args);
      if (!feed_id) return Outcome::failure(feed_id.error());
      const auto limit = take_fetch_limit(name, args);
      if (!limit) return Outcome::failure(limit.error());
      return body(*url, *feed_id, *limit);
    });
  } else if (is_item_command(name)) {
    // Guarded like every task: a body that throws answers with an error
    // instead of ending the host.
    run_task(spawn_, name, reply,
             [bodies = bodies_, call] { return run_item_command(bodies, call); });
  } else if (name == "discover_feed" && bodies_.discover_feed) {
    run_task(spawn_, name, reply, [body = bodies_.discover_feed, name, args = call.args] {
      const auto url = take_text_arg(name, "url", args);
      return url ? body(*url) : Outcome::failure(url.error());
    });
  } else if (name == "import_opml" && bodies_.import_opml) {
    // {"openedFile": true}: the file handed to the program, not the chooser.
    guard_call(name, reply, [&] {
      const auto opened = call.args.is_object() ? call.args.find("openedFile") : call.args.end();
      bodies_.import_opml(opened != call.args.end() && opened->is_boolean() && opened->get<bool>(),
                          reply);
    });
  } else if (name == "export_opml" && bodies_.export_opml) {
    guard_call(name, reply, [&] {
      const auto data = take_text_arg(name, "data", call.args);
      if (!data) return reply(Outcome::failure(data.error()));
      bodies_.export_opml(*data, reply);
    });
  } else {
    answer_with(name, reply, [&] { return Outcome::failure("command " + name + " not found"); });
  }
}

}  // namespace quorvel
