// libFuzzer target over an OPML import from the file's bytes to the answer:
// charset decoding, the XML tree within its budget, the outline walk, the
// answer and its bound; then the answer's feeds written back as OPML.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "feeds/feed_url.hpp"
#include "subscriptions/opml.hpp"
#include "subscriptions/subscription_files.hpp"

namespace {

using quorvel::Json;
namespace subscriptions = quorvel::subscriptions;

bool is_skip_reason(const std::string& reason) {
  for (const char* known : {subscriptions::kSkippedTooDeep, subscriptions::kSkippedCommentedOut,
                            subscriptions::kSkippedNotAFeed, subscriptions::kSkippedNotWeb,
                            subscriptions::kSkippedRepeated}) {
    if (reason == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const quorvel::Outcome outcome = subscriptions::import_opml_bytes(bytes, "fuzz.opml");
  if (!outcome.ok) {
    if (!outcome.error.starts_with("Failed to import subscriptions: ")) std::abort();
    return 0;
  }
  const Json& answer = outcome.value();
  // Throws, and so fails, on text that is not valid UTF-8.
  const std::string text = answer.dump();
  if (text.size() > subscriptions::kMaxImportAnswerBytes) std::abort();

  std::set<std::string> addresses;
  std::vector<subscriptions::Subscription> kept;
  for (const Json& feed : answer.at("feeds")) {
    const std::string& url = feed.at("url").get_ref<const std::string&>();
    const std::string scheme = quorvel::feeds::scheme_of(url);
    if (scheme != "http" && scheme != "https") std::abort();
    if (!addresses.insert(quorvel::feeds::normalize_http_url(url)).second) std::abort();
    if (feed.at("folderPath").size() >= subscriptions::kMaxOutlineDepth) std::abort();
    kept.push_back({feed.at("title"), url,
                    feed.at("htmlUrl").is_null() ? "" : feed.at("htmlUrl").get<std::string>(),
                    feed.at("folderPath").get<std::vector<std::string>>()});
  }
  for (const Json& outline : answer.at("skipped")) {
    if (!is_skip_reason(outline.at("reason"))) std::abort();
  }
  // What the export writes from them, the import reads again.
  const subscriptions::OpmlReading again =
      subscriptions::read_opml(subscriptions::write_opml(kept, "fuzz", 0));
  if (!again.error.empty()) std::abort();
  return 0;
}
