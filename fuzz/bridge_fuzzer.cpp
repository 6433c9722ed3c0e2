// libFuzzer target over the host's side of the command channel: reading a
// posted message, taking the arguments, dispatching to commands and
// built-in operations (every call answered exactly once, with JSON the page
// can read), refusing links, and the UTF-8 check the store uses.
// The first byte picks what the rest is:
//   0  a whole posted message (key check, load token, call number)
//   1  the call text inside a well-formed message
//   2  bytes for the UTF-8 check, a link for the link opener, and a path
//      that may ask for an answer waiting in the shell

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/command_bridge.hpp"
#include "common/utf8.hpp"
#include "links/link_commands.hpp"
#include "links/link_opener.hpp"
#include "shell/builtin_ops.hpp"
#include "shell/page_bridge_script.hpp"
#include "store/app_data_store.hpp"
#include "store/store_commands.hpp"

namespace {

using namespace quorvel;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A link reaches the launcher only when it matches the pattern and holds
// no control character.
Expected<void> launch_checked(const std::string& link) {
  if (!link_allowed(link)) std::abort();
  for (unsigned char c : link)
    if (c < 0x20 || c == 0x7f) std::abort();
  return {};
}

void dispatch(const PageCall& page_call) {
  int answers = 0;
  const ReplyRoute count = [&answers](const Outcome& outcome) {
    ++answers;
    // Whatever the answer, the page must be able to read it as JSON.
    const Json reply = Json::parse(outcome.reply_json(), nullptr, false);
    if (reply.is_discarded()) std::abort();
    if (!outcome.ok && !reply.is_string()) std::abort();
  };
  if (!page_call.error.empty()) {
    count(Outcome::failure(page_call.error));
  } else {
    CommandCall call{page_call.name, page_call.args, count};
    // The built-in link opener would reach the real desktop.
    if (call.name == "builtin:opener.open_url") call.name = "open_url";
    const auto answer_with_url = [](const CommandArgs& args) {
      return Outcome::success(args.text("url") + args.text("feedId"));
    };
    static OpenRequests open_requests;
    // The program's lists where they reach nothing outside (the store has no
    // folder, links are checked and not launched), stand-ins for the rest.
    static const CommandBridge bridge = *CommandBridge::make(
        {
            builtin_commands({"Quorvel RSS", "0.1.0", std::nullopt}, open_requests),
            store_commands([] { return std::optional<std::filesystem::path>(); }),
            link_commands(launch_checked),
            {as_task("fetch_rss_feed", answer_with_url),
             as_task("discover_feed",
                     [](const CommandArgs& args) { return Outcome::success(args.text("url")); }),
             // The choosers answer as if the user cancelled.
             with_deferred_reply("import_opml",
                                 [](const CommandArgs& args, ReplyRoute reply) {
                                   (void)args.is_true("openedFile");
                                   reply(Outcome::success());
                                 }),
             with_deferred_reply("export_opml",
                                 [](const CommandArgs& args, ReplyRoute reply) {
                                   (void)args.text("data");
                                   reply(Outcome::success());
                                 })},
        },
        [](std::function<void()> task) { task(); });
    guard_call(call.name, count, [&] { bridge.handle(std::move(call)); });
  }
  if (answers != 1) std::abort();
}

// The reference: ICU's reading of well-formed UTF-8.
bool icu_says_valid(const std::string& bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      if (const auto call = read_page_message(rest, kKey)) dispatch(*call);
      break;
    case 1: {
      const std::string message =
          Json{{"__key", kKey}, {"load", "0a1b"}, {"callback", 1}, {"call", rest}}.dump(
              -1, ' ', false, Json::error_handler_t::replace);
      const auto call = read_page_message(message, kKey);
      if (!call) std::abort();  // a well-formed message is always answered
      dispatch(*call);
      break;
    }
    default:
      if (is_valid_utf8(rest) != icu_says_valid(rest)) std::abort();
      open_url(rest, launch_checked);
      // A path names a waiting answer only in the one form the page writes.
      if (const auto request = answer_request(rest)) {
        if (std::string(kAnswersPath) + request->first + "/" + std::to_string(request->second) !=
            rest) {
          std::abort();
        }
      }
      break;
  }
  return 0;
}
