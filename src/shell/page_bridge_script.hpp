#pragma once
// Both ends of the page's command channel: the script the shell injects
// into its own page (window.__quorvel.invoke), how the shell reads the
// messages it posts, and how answers go back to the page.
//
// Each call is answered as the reply to the message that carried it, so an
// answer only ever reaches the page that asked. Each page load also picks a
// random token of its own that every call carries: an answer owed to a page
// that has since reloaded is dropped in the host instead of being sent.

#include <optional>
#include <set>
#include <string>
#include <string_view>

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

// The page loads whose calls may still be answered. Only loads the page
// has called from since the last document was committed are open: an answer
// owed to an older page is dropped rather than sent to a page that is gone.
// Used on the main thread only.
class PageLoads {
 public:
  void open(const std::string& load);
  // A new document: every earlier load is gone, with what it was owed.
  void clear();
  bool is_open(const std::string& load) const;

 private:
  std::set<std::string, std::less<>> open_;
};

}  // namespace quorvel
