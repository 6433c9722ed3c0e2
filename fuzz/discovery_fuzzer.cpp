// libFuzzer target over feed discovery in a page, from its bytes to the
// links: the encoding (byte order mark, header charset, <meta> prescan),
// decoding, gumbo's tree within its arena, the link walk and the resolution
// of each address. The first byte of the input picks the Content-Type; the
// rest is the page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "common/utf8.hpp"
#include "feeds/charset.hpp"
#include "subscriptions/discovery.hpp"
#include "subscriptions/html_encoding.hpp"

namespace {

namespace subscriptions = quorvel::subscriptions;

constexpr const char* kContentTypes[] = {
    "",
    "text/html",
    "text/html; charset=utf-8",
    "text/html; charset=shift_jis",
    "text/html; charset=iso-8859-1",
    "text/html; charset=utf-16le",
    "text/html; charset=x-user-defined",
    "text/html; charset=iso-2022-jp",
    "application/xhtml+xml",
    "application/xhtml+xml; charset=gb18030",
};

bool is_feed_type(const std::string& type) {
  return type == "application/rss+xml" || type == "application/atom+xml" ||
         type == "application/feed+json" || type == "application/json" || type.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* content_type = kContentTypes[data[0] % std::size(kContentTypes)];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  // What the prescan finds is an encoding's own name.
  if (const std::string_view found = subscriptions::prescan_meta_encoding(body);
      !found.empty() && quorvel::feeds::encoding_for_label(found) != found) {
    std::abort();
  }
  const std::string page = subscriptions::decode_html(std::move(body), content_type);
  if (!quorvel::is_valid_utf8(page)) std::abort();
  const auto links = subscriptions::find_feed_links(page, "https://site.example/dir/page.html");
  if (!links) {
    if (links.error() != subscriptions::kPageTooComplex &&
        links.error() != subscriptions::kPageTooSlow) {
      std::abort();
    }
    return 0;
  }
  std::set<std::string> seen;
  for (const subscriptions::FeedLink& link : *links) {
    if (!link.url.starts_with("http://") && !link.url.starts_with("https://")) std::abort();
    if (!seen.insert(link.url).second || !is_feed_type(link.type)) std::abort();
    if (!quorvel::is_valid_utf8(link.title)) std::abort();
  }
  return 0;
}
