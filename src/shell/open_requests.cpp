// Feed link addresses and the queue of open requests (see the header).

#include "shell/open_requests.hpp"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// Only `text` is folded to lower case, and only for ASCII letters, so `prefix` must be given in
// lower case or it can't match. The size test comes first because std::equal reads as many
// characters from `text` as `prefix` has.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) == lower;
         });
}

// An absolute http(s) address with a host, free of spaces and control
// characters, which a link must never smuggle into the address field.
bool is_web_address(std::string_view address) {
  std::string_view rest;
  if (starts_with_nocase(address, "http://")) {
    rest = address.substr(7);
  } else if (starts_with_nocase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
    return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters; the cast lets them pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::optional<std::string> feed_link_address(std::string_view link) {
  if (is_web_address(link)) return std::string(link);
  bool secure = false;
  std::string_view rest;
  if (starts_with_nocase(link, "feeds:")) {
    secure = true;
    rest = link.substr(6);
  } else if (starts_with_nocase(link, "feed:")) {
    rest = link.substr(5);
  } else {
    return std::nullopt;
  }
  std::string address;
  if (rest.substr(0, 2) == "//") {
    // "feed://https://host/x" is how some pages write "feed:https://host/x".
    const std::string_view inner = rest.substr(2);
    address = starts_with_nocase(inner, "http://") || starts_with_nocase(inner, "https://")
                  ? std::string(inner)
                  : (secure ? "https:" : "http:") + std::string(rest);
  } else {
    address = std::string(rest);
  }
  if (!is_web_address(address)) return std::nullopt;
  return address;
}

void OpenRequests::add_feed(std::string address) {
  pending_.push_back(Json{{"kind", "feed"}, {"url", std::move(address)}});
}

void OpenRequests::add_opml_file(std::filesystem::path path) {
  // The name is read before the next line moves the path away.
  pending_.push_back(Json{{"kind", "opml"}, {"name", path.filename().string()}});
  opml_file_ = std::move(path);
}

Json OpenRequests::take() {
  Json list = Json::array();
  for (Json& request : pending_) list.push_back(std::move(request));
  pending_.clear();
  return list;
}

std::optional<std::filesystem::path> OpenRequests::take_opml_file() {
  // The exchange leaves the member empty; a plain move would leave an optional that still holds a
  // moved-from path.
  return std::exchange(opml_file_, std::nullopt);
}

CommandList open_request_commands(OpenRequests& queue) {
  return {on_window_thread(std::string(kTakeOpenRequests), [&queue](const CommandArgs&) {
    return Outcome::success(queue.take());
  })};
}

}  // namespace quorvel
