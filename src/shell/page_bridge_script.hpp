#pragma once
// Both ends of the page's command channel: the script the shell injects
// into its own page (window.__quorvel.invoke), how the shell reads the
// messages it posts, and how answers go back to the page.
//
// Each page load picks a random token of its own; every call carries it,
// its answer is queued under it, and a page fetches only its own load's
// answers, so an answer for a page that has since reloaded settles nothing in
// the new one even though call numbers start again at 1.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where the page fetches the answers owed to one of its loads: this path
// followed by the load's token, under the program's own origin.
inline constexpr std::string_view kAnswersPath = "/__answers/";

// The answer to call `id` of a page load: a result or an error, as JSON text.
struct PageAnswer {
  long long id = 0;
  bool ok = true;
  std::string json;
};

// The script that tells the page that answers wait for it. It never changes,
// so the engine compiles it once however many answers follow.
const char* page_pull_script();

// The line in front of an answer's JSON text in what the page fetches:
// call number, 1 or 0 for a result or an error, and the text's length in bytes.
std::string page_answer_head(const PageAnswer& answer);

// The load token a request for answers names; none when the path is not one.
std::optional<std::string> answers_request_load(std::string_view path);

// The answers waiting to be fetched, per page load. Only loads the page has
// called from since the last document was committed are open: an answer owed
// to an older page is dropped rather than kept for a fetch that never comes.
// Used on the main thread only.
class AnswerQueue {
 public:
  void open_load(const std::string& load);
  // A new document: every earlier load is gone, with what it was owed.
  void clear();
  // Queues an answer; false (and dropped) when its load is not open.
  bool put(const std::string& load, PageAnswer answer);
  // Hands over, in order, what waits for `load`, and forgets it.
  std::vector<PageAnswer> take(const std::string& load);

 private:
  std::map<std::string, std::vector<PageAnswer>, std::less<>> queues_;
};

}  // namespace quorvel
