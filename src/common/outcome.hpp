#pragma once
// The answer of one command: a result or one error text, which is what the
// front end receives (a resolved or a rejected promise). A result is a JSON
// value, or JSON text the command has already written.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>

namespace quorvel {

using Json = nlohmann::json;

// A result already written as JSON text, sent as it is: keeps a record's key
// order and spares a large list the detour through a JSON tree.
struct JsonText {
  std::string text;
};

struct Outcome {
  bool ok = true;
  std::variant<Json, JsonText> result;  // when ok
  std::string error;                    // the error text, when not ok

  static Outcome success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static Outcome success_json_text(std::string text) {
    return {true, JsonText{std::move(text)}, {}};
  }
  static Outcome failure(std::string error) { return {false, nullptr, std::move(error)}; }

  // The result as a JSON value, written text read back: for callers that
  // look into it rather than pass it on.
  Json value() const {
    if (const auto* written = std::get_if<JsonText>(&result)) return Json::parse(written->text);
    return std::get<Json>(result);
  }

  // The reply as JSON text: the result, or the error as a JSON string.
  std::string reply_json() const {
    if (!ok) return Json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (const auto* written = std::get_if<JsonText>(&result)) return written->text;
    return std::get<Json>(result).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

}  // namespace quorvel
