#pragma once
// Both ends of the page's command channel: the script the shell injects
// into its own page (window.__quorvel.invoke), how the shell reads the
// messages it posts, and the script that settles a call in the page.
//
// Each page load picks a random token of its own; every call carries it
// and every reply names it, so a reply for a page that has since reloaded
// settles nothing in the new one even though call numbers start again at 1.

#include <optional>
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

// The script that settles call `id` of page load `load` with a reply.
std::string page_reply_script(const std::string& load, long long id, bool ok,
                              std::string_view json_value);

}  // namespace quorvel
