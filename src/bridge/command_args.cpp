/*
 * Checked access to the JSON arguments of one command. The typed readers look a key up, test the
 * JSON type and only then convert, so a bad argument ends in an ArgumentError naming key and
 * command instead of a JSON library exception. Required readers go through value(), which throws
 * on a missing key; the optional ones ask find() first. Mismatches meet in wrong_type(), which
 * words the offending value with describe_json_value().
 */
#include "bridge/command_args.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  // Keeps a whole number recognisable as floating point: 15.0 prints as "15" at precision 2 and
  // becomes "15.0", while 100.0 already stops at "1e+02".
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
    // Read unsigned, since values above the int64 maximum would otherwise print as negative.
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

// Parentheses matter for args_: with braces, nlohmann::json may wrap the value in a one-element
// array.
CommandArgs::CommandArgs(std::string command, Json args)
    : command_(std::move(command)), args_(std::move(args)) {}

std::string CommandArgs::prefix(const char* key) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: ";
}

// The pointer leads into args_, so it lasts no longer than this object. Arguments that are not an
// object count as having no keys.
const Json* CommandArgs::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  const auto member = args_.find(key);
  return member == args_.end() ? nullptr : &*member;
}

// Always throws; callers convert right after it without a further check.
void CommandArgs::wrong_type(const char* key, const Json& value,
                             const std::string& expected) const {
  throw ArgumentError(prefix(key) + "invalid type: " + describe_json_value(value) + ", expected " +
                      expected);
}

const Json& CommandArgs::value(const char* key) const {
  const Json* member = find(key);
  if (!member) {
    throw ArgumentError(prefix(key) + "command " + command_ + " missing required key " + key);
  }
  return *member;
}

std::string CommandArgs::text(const char* key) const {
  const Json& member = value(key);
  if (!member.is_string()) wrong_type(key, member, "a string");
  return member.get<std::string>();
}

int CommandArgs::count(const char* key, int most) const {
  const Json& member = value(key);
  // An unsigned value past the int64 maximum wraps to a negative here (2^64-1 gives -1) and is
  // refused too. A float such as 3.0 is not an integer and fails.
  if (!member.is_number_integer() || member.get<std::int64_t>() < 0 ||
      member.get<std::int64_t>() > most) {
    wrong_type(key, member, "a count from 0 to " + std::to_string(most));
  }
  return member.get<int>();
}

bool CommandArgs::flag(const char* key) const {
  const Json& member = value(key);
  if (!member.is_boolean()) wrong_type(key, member, "a boolean");
  return member.get<bool>();
}

std::vector<std::string> CommandArgs::texts(const char* key) const {
  const Json& member = value(key);
  if (!member.is_array()) wrong_type(key, member, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(member.size());
  for (const Json& entry : member) {
    // One bad entry refuses the whole list; the message carries the list's key and the entry's
    // value.
    if (!entry.is_string()) wrong_type(key, entry, "a string");
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

std::optional<int> CommandArgs::optional_count(const char* key, int most) const {
  // Only an absent key gives nullopt; an explicit null is found, and count() then throws.
  if (!find(key)) return std::nullopt;
  return count(key, most);
}

std::optional<std::vector<std::string>> CommandArgs::optional_texts(const char* key) const {
  if (!find(key)) return std::nullopt;
  return texts(key);
}

// Never throws for a missing key or another type: the string "true" and the number 1 both give
// false, unlike flag().
bool CommandArgs::is_true(const char* key) const {
  const Json* member = find(key);
  return member && member->is_boolean() && member->get<bool>();
}

}  // namespace quorvel
