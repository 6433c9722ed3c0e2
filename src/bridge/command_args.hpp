#pragma once
// The one reader of a command's arguments: each command's body takes its
// arguments through it, and every argument error the page can receive is
// worded here. A member that is missing or of the wrong type throws
// ArgumentError, which the bridge answers as the call's error; members the
// command does not read are ignored.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/outcome.hpp"

namespace quorvel {

// The text of an argument error, as the page receives it.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest count a command takes unless it names a smaller bound.
inline constexpr int kLargestCount = 100000;

class CommandArgs {
 public:
  CommandArgs(std::string command, Json args);

  const std::string& command() const { return command_; }

  // Required members.
  std::string text(const char* key) const;
  int count(const char* key, int most = kLargestCount) const;  // 0..most
  bool flag(const char* key) const;
  std::vector<std::string> texts(const char* key) const;
  const Json& value(const char* key) const;  // of any type

  // Optional members: none when absent, an error when of the wrong type.
  std::optional<int> optional_count(const char* key, int most = kLargestCount) const;
  std::optional<std::vector<std::string>> optional_texts(const char* key) const;

  // True only when the member is the boolean true; anything else is false.
  bool is_true(const char* key) const;

  // Refuses `value` of member `key`, which should have been `expected`.
  [[noreturn]] void wrong_type(const char* key, const Json& value,
                               const std::string& expected) const;

 private:
  const Json* find(const char* key) const;
  std::string prefix(const char* key) const;
  std::string command_;
  Json args_;
};

// How the page's JSON value is described in a type mismatch ("integer `1`").
std::string describe_json_value(const Json& value);

}  // namespace quorvel
