// A window shell for the crash test: instead of a window and a page it
// plays the page's part, posting save_app_data calls one after the other,
// as the page's bridge script writes them, through the same reading of
// posted messages and the same command table as the real shell, until the process
// is killed. Linked with the real entry point into quorvel-rss-crash-test;
// the shipped program cannot reach it.
//
// Document number `seq` of the run with `seed` is fully determined by the
// two (see crashTestDocument in tests/e2e/crash.e2e.ts, which must match),
// so a reader can tell whether a file holds exactly one of them.
// With a file named "hold" in the data folder it saves nothing and only
// reports, through the file "started", that the program is up.

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/builtin_ops.hpp"
#include "shell/page_bridge_script.hpp"
#include "shell/shell.hpp"

namespace quorvel {

namespace {

std::string crash_test_document(std::uint32_t seed, std::uint32_t seq) {
  static const char* const kAlphabet[] = {
      "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
      "s", "t", "u", "v", "w", "x", "y", "z", " ", "A", "B", "C", "D", "E", "F", "G", "H", "I",
      "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", " ",
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " ", "é", "ß", "€", "中"};
  constexpr std::uint32_t kLetters = sizeof kAlphabet / sizeof kAlphabet[0];
  std::uint32_t state = seed ^ ((seq + 1) * 0x9e3779b1u);
  if (state == 0) state = 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const std::uint32_t size = 100'000 + next() % 300'000;
  std::string text = R"({"feeds":[],"tiles":[],"seed":)" + std::to_string(seed) + R"(,"seq":)" +
                     std::to_string(seq) + R"(,"text":")";
  for (std::uint32_t k = 0; k < size; ++k) text += kAlphabet[next() % kLetters];
  return text + "\"}";
}

const std::string kKey = "c0ffee";

// Posts one call as the page would and gives its answer.
Outcome post(const std::string& cmd, const Json& args, const CommandBridge& commands) {
  Json call_members = args;
  call_members["cmd"] = cmd;
  const std::string message =
      Json{{"__key", kKey}, {"load", "abc"}, {"callback", 1}, {"call", call_members.dump()}}.dump();
  std::optional<PageCall> page_call = read_page_message(message, kKey);
  Outcome answer = Outcome::failure("no answer");
  if (!page_call) return answer;
  commands.handle({page_call->name, page_call->args, [&answer](const Outcome& o) { answer = o; }});
  return answer;
}

}  // namespace

Expected<void> run_shell(const AppConfig& config, std::vector<CommandList> commands) {
  if (config.start_primary) {
    if (auto refusal = config.start_primary()) return Unexpected(std::move(*refusal));
  }
  const BuiltinContext builtins{config.product_name, config.version,
                                config.file_scope ? config.file_scope() : std::nullopt};
  static OpenRequests open_requests;
  commands.push_back(builtin_commands(builtins, open_requests));
  // File operations and saves answer before handle() returns.
  const auto table = CommandBridge::make(commands, [](std::function<void()> task) { task(); });
  if (!table) return Unexpected(table.error());
  if (post("builtin:fs.exists", {{"path", "hold"}}, *table).value() == true) {
    const Outcome started =
        post("builtin:fs.write_text_file", {{"path", "started"}, {"contents", "yes"}}, *table);
    if (!started.ok) return Unexpected(started.error);
    return {};
  }
  std::uint32_t seed = 0;
  while (getrandom(&seed, sizeof seed, 0) != sizeof seed) {
  }
  for (std::uint32_t seq = 0;; ++seq) {
    const Outcome saved = post("save_app_data", {{"data", crash_test_document(seed, seq)}}, *table);
    if (!saved.ok) return Unexpected(saved.error);
  }
}

// No chooser here: every choice is cancelled, and nothing was opened with
// the program.
void choose_file(const FileChoice&,
                 std::function<void(std::optional<std::filesystem::path>)> answer) {
  answer(std::nullopt);
}

std::optional<std::filesystem::path> take_opened_opml_file() { return std::nullopt; }

}  // namespace quorvel
