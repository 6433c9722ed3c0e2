#pragma once
// What the program is asked to open from outside: a feed link or an OPML
// file, given when it starts or handed over by a second start. The shell
// queues each request and tells the page with the window event
// "quorvel-open-request"; the page takes the queue with the built-in
// operation "builtin:app.take_open_requests", at start and after each event,
// so a request that arrives before the page listens is not lost.
//
// A file's path stays in the host: the page learns only that an import is
// waiting and the file's name. The import command takes the path with
// take_opml_file() and reads that file instead of asking the user for one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_bridge.hpp"

namespace quorvel {

inline constexpr std::string_view kTakeOpenRequests = "builtin:app.take_open_requests";
inline constexpr std::string_view kOpenRequestEvent = "quorvel-open-request";

// The http(s) address that a link stands for: "feed:https://x" and
// "feeds:https://x" give "https://x", "feed://host/x" gives "http://host/x",
// "feeds://host/x" gives "https://host/x", and an http or https address is
// itself. None for anything else (other schemes, an empty host, spaces or
// control characters).
std::optional<std::string> feed_link_address(std::string_view link);

class OpenRequests {
 public:
  void add_feed(std::string address);
  // Keeps the path for the import; a later file replaces an earlier one.
  void add_opml_file(std::filesystem::path path);

  // The pending requests, oldest first, as a JSON list of
  // {"kind":"feed","url":…} and {"kind":"opml","name":…}; the queue is then empty.
  Json take();
  // The OPML file waiting to be imported, once.
  std::optional<std::filesystem::path> take_opml_file();

 private:
  std::vector<Json> pending_;
  std::optional<std::filesystem::path> opml_file_;
};

// "builtin:app.take_open_requests", answered from `queue` on the window's
// thread; the queue outlives the list.
CommandList open_request_commands(OpenRequests& queue);

}  // namespace quorvel
