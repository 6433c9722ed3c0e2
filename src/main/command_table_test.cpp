/*
 * Keeps the host's command names and the page's HostCommands interface in step. A small line
 * scanner pulls the keys out of TypeScript source; one test tries it on a sample, the other runs
 * it on the real file and compares the result with the names in a bridge built from the host's and
 * the shell's lists.
 */
#include "main/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "shell/builtin_ops.hpp"

namespace quorvel {
namespace {

// The keys of `interface HostCommands` in host.ts: one member per line,
// `name:` or `'builtin:name':`, at the interface's own depth.
Expected<std::set<std::string>> host_command_keys(const std::string& source) {
  const std::string opening = "export interface HostCommands {";
  const std::size_t start = source.find(opening);
  if (start == std::string::npos) return Unexpected(std::string("no HostCommands in host.ts"));
  std::istringstream lines(source.substr(start + opening.size()));
  // The name may hold colons, so 'builtin:app.name' is captured whole; for `plain: {` the match
  // backs off and leaves the colon to the end of the pattern.
  const std::regex member(R"(^\s*'?([A-Za-z_][\w.:]*)'?\??\s*:)");
  std::set<std::string> keys;
  // Starts at 1 because the text begins just after the interface's own opening brace.
  int depth = 1;
  for (std::string line; depth > 0 && std::getline(lines, line);) {
    std::smatch match;
    // Matched before the line's braces are counted: `spread_over: {` is still at depth 1, while
    // the `args:` line below it is at depth 2 and skipped.
    if (depth == 1 && std::regex_search(line, match, member)) keys.insert(match[1]);
    for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
  }
  if (depth != 0) return Unexpected(std::string("HostCommands does not end"));
  return keys;
}

TEST(CommandTable, ReadsTheKeysOfAnInterface) {
  const auto keys = host_command_keys(R"(
export interface Other { nope: string }
export interface HostCommands {
  // a comment: not a key
  plain: { args: { url: string; nested: { deep: number } }; result: null };
  'builtin:app.name': { args: Record<string, never>; result: string };
  spread_over: {
    args: { inner: string };
    result: null;
  };
}
after: 1)");
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, (std::set<std::string>{"plain", "builtin:app.name", "spread_over"}));
}

TEST(CommandTable, NamesTheSameCommandsAsTheFrontEnd) {
  std::ifstream file(QUORVEL_HOST_TS);
  ASSERT_TRUE(file) << QUORVEL_HOST_TS;
  const std::string source{std::istreambuf_iterator<char>(file), {}};
  const auto keys = host_command_keys(source);
  ASSERT_TRUE(keys) << keys.error();

  items::ItemCommands items;
  OpenRequests open_requests;
  // Only names are compared and no command runs, so a missing data folder, null pickers and
  // unopened `items` are enough.
  std::vector<CommandList> lists =
      host_commands([] { return std::nullopt; }, items, {nullptr, nullptr});
  lists.push_back(builtin_commands({"Quorvel RSS", "0", std::nullopt}, open_requests));
  const auto table = CommandBridge::make(lists, spawn_detached_task);
  ASSERT_TRUE(table) << table.error();
  const std::vector<std::string> names = table->names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), *keys)
      << "a command is in the host's table or in HostCommands (frontend/app/host.ts), not both";
}

}  // namespace
}  // namespace quorvel
