#pragma once
// The script the shell injects into its own page: window.__quorvel.invoke.

#include <string>

namespace quorvel {

// `key` is the per-run key that every message must carry; `handler` the name
// of the script message handler.
std::string page_bridge_script(const std::string& key, const std::string& handler);

// The script that settles call `id` in the page with `outcome`'s value.
std::string page_reply_script(long long id, bool ok, const std::string& json_value);

}  // namespace quorvel
