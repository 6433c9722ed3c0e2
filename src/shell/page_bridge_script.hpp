#pragma once
// Both ends of the page's command channel: the script the shell injects
// into its own page (window.__quorvel.invoke), how the shell reads the
// messages it posts, and how answers go back to the page.
//
// Each call is answered as the reply to the message that carried it, so an
// answer only ever reaches the page that asked. Each page load also picks a
// random token of its own that every call carries: an answer owed to a page
// that has since reloaded is dropped in the host instead of being sent.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/outcome.hpp"

namespace quorvel {

// `key` is the per-run key that every message must carry; `handler` the name
// of the script message handler.
std::string page_bridge_script(const std::string& key, const std::string& handler);

// One call as the page posted it.
struct PageCall {
  std::string load;  // the page load's token
  long long id = 0;  // the call's number within that load
  std::string name;
  Json args;
  // When not empty the call cannot be carried out (its text is not valid
  // JSON, e.g. it holds a lone UTF-16 surrogate) and is answered with this.
  std::string error;
};

// Reads one posted message. None when it is to be dropped unanswered: not
// from this run's bridge script (no or another key) or without a call
// number and load token to answer to.
std::optional<PageCall> read_page_message(std::string_view text, const std::string& key);

// Where the page fetches an answer too large to go as its message's reply:
// this path, the load's token, "/" and the call's number.
inline constexpr std::string_view kAnswersPath = "/__answers/";

// Answers larger than this wait in the shell and the reply only says so:
// a reply's text is copied several times on its way (into the script
// engine, its serialised form and the message), which for a 16 MB answer
// cost the host about 150 MB at its peak, while a fetched body goes out as
// it is.
inline constexpr std::size_t kLargestRepliedAnswer = 256 * 1024;

// The load token and call number a request for a waiting answer names;
// none when the path is not one.
std::optional<std::pair<std::string, long long>> answer_request(std::string_view path);

// The page loads whose calls may still be answered, and the large answers
// waiting for their page to fetch them. Only loads the page has called from
// since the last document was committed are open: an answer owed to an
// older page is dropped rather than sent to (or kept for) a page that is
// gone. Used on the main thread only.
class PageLoads {
 public:
  void open(const std::string& load);
  // A new document: every earlier load is gone, with what it was owed.
  void clear();
  bool is_open(const std::string& load) const;
  // Keeps an answer for its call's fetch; false (and dropped) when its load is not open.
  bool park(const std::string& load, long long id, std::string json);
  // Hands over a waiting answer, once.
  std::optional<std::string> take(const std::string& load, long long id);

 private:
  std::map<std::string, std::map<long long, std::string>, std::less<>> open_;
};

}  // namespace quorvel
