#pragma once
// The answer of one command: a JSON result or one error text, which is what
// the front end receives (a resolved or a rejected promise).

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace quorvel {

using Json = nlohmann::json;

struct Outcome {
  bool ok = true;
  Json value;         // the result, when ok
  std::string error;  // the error text, when not ok
  // The result already written as JSON text; when not empty it is sent in
  // place of `value`. Keeps a record's key order and spares a large list the
  // detour through a JSON tree.
  std::string json_text;

  static Outcome success(Json value = nullptr) { return {true, std::move(value), {}, {}}; }
  static Outcome success_json_text(std::string text) {
    return {true, nullptr, {}, std::move(text)};
  }
  static Outcome failure(std::string error) { return {false, nullptr, std::move(error), {}}; }

  // The reply as JSON text: the result, or the error as a JSON string.
  std::string reply_json() const {
    if (!ok) return Json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!json_text.empty()) return json_text;
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

}  // namespace quorvel
