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

  static Outcome success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static Outcome failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

}  // namespace quorvel
