#include "subscriptions/discovery.hpp"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <utility>

#include "common/ascii.hpp"
#include "feeds/charset.hpp"
#include "feeds/curl_library.hpp"
#include "feeds/feed_head.hpp"
#include "feeds/feed_reader.hpp"
#include "feeds/feed_xml.hpp"
#include "feeds/fetch_rss_feed.hpp"
#include "feeds/http_client.hpp"
#include "feeds/json_feed.hpp"
#include "subscriptions/html_encoding.hpp"

namespace quorvel::subscriptions {

namespace {

using feeds::trim_white_space;

// A page may announce JSON of every kind as application/json; only this
// many such links are fetched to see whether they are JSON Feeds.
constexpr std::size_t kMaxJsonLinksChecked = 4;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  const std::string lower = lower_ascii(list);
  std::size_t start = 0;
  while (start < lower.size()) {
    const std::size_t end = lower.find_first_of(" \t\n\f\r", start);
    const std::string_view word =
        std::string_view(lower).substr(start, end == std::string::npos ? end : end - start);
    if (word == token) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string media_type_of(std::string_view type) {
  return lower_ascii(trim_white_space(type.substr(0, type.find(';'))));
}

bool is_feed_type(std::string_view media_type) {
  return media_type == "application/rss+xml" || media_type == "application/atom+xml" ||
         media_type == "application/feed+json" || media_type == "application/json";
}

std::string_view attribute_of(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? std::string_view(attribute->value) : std::string_view();
}

// Where the tree of one page lives: blocks carved one after another from
// large chunks. Nothing is given back while gumbo parses (what it frees
// during a parse is about a seventh of what it asks for); the whole tree
// goes with the arena, in one loop over the chunks, where gumbo's own
// destroy would recurse once per level of nesting. A parse that outgrows
// the arena's bytes or its deadline is abandoned from inside the allocator:
// gumbo cannot go on without the memory it asked for, and its frames hold
// nothing but what the arena owns.
class ParseArena {
 public:
  enum class Stop { none, too_large, too_slow };

  ParseArena(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline)
      : bytes_left_(max_bytes), deadline_(deadline) {}
  ~ParseArena() {
    while (last_) std::free(std::exchange(last_, last_->previous));
  }
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  // The tree of `html`, or null when the parse was abandoned (see stop()).
  GumboOutput* parse(std::string_view html) {
    options_.allocator = &ParseArena::allocate;
    options_.deallocator = [](void*, void*) {};
    options_.userdata = this;
    // Each recorded error copies the stack of open elements, which made
    // unclosed elements cost memory by the square of their number.
    options_.max_errors = 0;
    return parse_or_abandon(html);
  }
  Stop stop() const { return stop_; }

 private:
  // Chunks double from the first to the last size: a small page takes
  // little, a large one few chunks.
  static constexpr std::size_t kFirstChunkBytes = 64 * 1024;
  static constexpr std::size_t kLastChunkBytes = 1024 * 1024;
  static constexpr std::size_t kAlignment = alignof(void*);  // gumbo's structs hold no wider type
  // How many allocations pass between looks at the clock.
  static constexpr unsigned kClockEvery = 64;

  // No object with a destructor stands between this setjmp and the longjmp
  // in allocate(): only gumbo's C frames, whose memory is all the arena's.
  GumboOutput* parse_or_abandon(std::string_view html) {
    if (setjmp(abandon_) != 0) return nullptr;
    return gumbo_parse_with_options(&options_, html.data(), html.size());
  }

  [[noreturn]] void abandon(Stop why) {
    stop_ = why;
    std::longjmp(abandon_, 1);
  }

  static void* allocate(void* userdata, std::size_t size) {
    auto& arena = *static_cast<ParseArena*>(userdata);
    if (arena.allocations_++ % kClockEvery == 0 &&
        std::chrono::steady_clock::now() >= arena.deadline_) {
      arena.abandon(Stop::too_slow);
    }
    size = (std::max<std::size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
    if (size > arena.bytes_left_) arena.abandon(Stop::too_large);
    arena.bytes_left_ -= size;
    if (arena.free_ < size) {
      // A new chunk; what was left of the last one stays unused.
      arena.chunk_bytes_ = std::min(arena.chunk_bytes_ * 2, kLastChunkBytes);
      const std::size_t bytes = sizeof(Chunk) + std::max(size, arena.chunk_bytes_);
      auto* chunk = static_cast<Chunk*>(std::malloc(bytes));
      if (!chunk) arena.abandon(Stop::too_large);
      chunk->previous = arena.last_;
      arena.last_ = chunk;
      arena.next_ = reinterpret_cast<std::byte*>(chunk) + sizeof(Chunk);
      arena.free_ = bytes - sizeof(Chunk);
    }
    void* block = arena.next_;
    arena.next_ += size;
    arena.free_ -= size;
    return block;
  }

  // Heads each chunk of memory; blocks follow it.
  struct alignas(std::max_align_t) Chunk {
    Chunk* previous;
  };

  GumboOptions options_ = kGumboDefaultOptions;
  Chunk* last_ = nullptr;
  std::byte* next_ = nullptr;
  std::size_t free_ = 0;
  std::size_t chunk_bytes_ = kFirstChunkBytes / 2;
  std::size_t bytes_left_;
  std::chrono::steady_clock::time_point deadline_;
  unsigned allocations_ = 0;
  Stop stop_ = Stop::none;
  std::jmp_buf abandon_;
};

// The part of a page before its <body> tag, where pages announce their
// feeds; the whole page when it has none.
std::string_view head_part(std::string_view html) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (html.size() - at > 5 && equals_ignoring_ascii_case(html.substr(at + 1, 4), "body") &&
        (is_ascii_space(html[at + 5]) || html[at + 5] == '>' || html[at + 5] == '/')) {
      return html.substr(0, at);
    }
  }
  return html;
}

bool starts_like_html(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return false;
  const std::string head = lower_ascii(text.substr(first, 14));
  return head.starts_with("<!doctype html") || head.starts_with("<html") ||
         head.starts_with("<head") || head.starts_with("<!--");
}

bool is_html(std::string_view body, std::string_view content_type) {
  const std::string type = media_type_of(content_type);
  return type == "text/html" || type == "application/xhtml+xml" || starts_like_html(body);
}

bool is_json_feed_at(const std::string& url, const feeds::FetchLimits& limits) {
  auto response = feeds::http_get({url, limits});
  if (feeds::fetch_failure_text(response)) return false;
  return feeds::parse_json_feed(
             feeds::decode_body(std::move(response->body), response->content_type))
      .has_value();
}

}  // namespace

std::string resolve_url(std::string_view base, std::string_view href) {
  // Without libcurl no address is resolved, and so none is offered.
  const Expected<feeds::CurlLibrary>& loaded = feeds::curl_library();
  if (!loaded) return {};
  const feeds::CurlLibrary& curl = *loaded;
  using Url = std::unique_ptr<CURLU, void (*)(CURLU*)>;
  const Url url(curl.url(), curl.url_cleanup);
  if (!url) return {};
  // Spaces are the one thing pages leave unencoded that the URL API refuses.
  std::string relative;
  for (char c : trim_white_space(href)) {
    if (c == ' ') {
      relative += "%20";
    } else if (c != '\t' && c != '\n' && c != '\r') {
      relative += c;
    }
  }
  if (curl.url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      curl.url_set(url.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return {};
  }
  char* scheme = nullptr;
  char* text = nullptr;
  std::string out;
  if (curl.url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
      curl.url_get(url.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
  }
  curl.free(scheme);
  curl.free(text);
  return out;
}

namespace {

std::vector<FeedLink> links_in(const GumboOutput& tree, std::string_view page_url) {
  std::vector<const GumboElement*> links;
  std::string base(page_url);
  bool base_found = false;
  // Tree order without recursion: a page may nest elements very deeply.
  std::vector<const GumboNode*> pending{tree.root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_LINK) {
      links.push_back(&element);
    } else if (element.tag == GUMBO_TAG_BASE && !base_found &&
               gumbo_get_attribute(&element.attributes, "href")) {
      base_found = true;
      if (std::string resolved = resolve_url(page_url, attribute_of(element, "href"));
          !resolved.empty()) {
        base = std::move(resolved);
      }
    }
    for (unsigned i = element.children.length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
    }
  }

  std::vector<FeedLink> found;
  std::set<std::string> seen;
  for (const GumboElement* link : links) {
    const std::string_view rel = attribute_of(*link, "rel");
    const std::string type = media_type_of(attribute_of(*link, "type"));
    const bool alternate = has_token(rel, "alternate") && !has_token(rel, "stylesheet");
    const bool feed = has_token(rel, "feed");
    if (!(alternate && is_feed_type(type)) && !(feed && (type.empty() || is_feed_type(type)))) {
      continue;
    }
    const std::string_view href = trim_white_space(attribute_of(*link, "href"));
    if (href.empty()) continue;
    std::string url = resolve_url(base, href);
    if (url.empty() || !seen.insert(url).second) continue;
    found.push_back(
        {std::move(url), std::string(trim_white_space(attribute_of(*link, "title"))), type});
  }
  return found;
}

}  // namespace

Expected<std::vector<FeedLink>> find_feed_links(std::string_view html, std::string_view page_url,
                                                std::chrono::steady_clock::time_point deadline) {
  const std::size_t max_tree_bytes = feeds::max_feed_tree_bytes(html.size());
  std::string_view part = html;
  for (;;) {
    ParseArena arena(max_tree_bytes, deadline);
    if (const GumboOutput* tree = arena.parse(part)) return links_in(*tree, page_url);
    if (arena.stop() == ParseArena::Stop::too_slow) return Unexpected(std::string(kPageTooSlow));
    // A page too large to read whole may still announce its feeds where
    // pages do: before its body.
    const std::string_view head = head_part(part);
    if (head.size() == part.size()) return Unexpected(std::string(kPageTooComplex));
    part = head;
  }
}

Expected<std::vector<FeedLink>> find_feed_links(std::string_view html, std::string_view page_url) {
  return find_feed_links(html, page_url, std::chrono::steady_clock::now() + kMaxPageReadTime);
}

Outcome discover_feed_with_limits(const std::string& url, const feeds::FetchLimits& limits) {
  auto response = feeds::http_get({url, limits});
  if (auto failure = feeds::fetch_failure_text(response)) return Outcome::failure(*failure);
  if (auto head = feeds::read_feed_head(response->body, response->content_type)) {
    return Outcome::success(
        {{"kind", "feed"},
         {"title", std::move(head->title)},
         {"homePage", head->home_page.empty() ? Json(nullptr) : Json(head->home_page)}});
  }
  if (!is_html(response->body, response->content_type)) {
    return Outcome::failure(std::string(feeds::kUnparsableFeed));
  }
  const std::string page = decode_html(std::move(response->body), response->content_type);
  // Relative addresses count from where the page came from, after redirects.
  const std::string& page_url = response->url.empty() ? url : response->url;
  Expected<std::vector<FeedLink>> links = find_feed_links(page, page_url);
  if (!links) return Outcome::failure(links.error());

  // A JSON link may be any JSON: the first few are fetched, all at once, to
  // see which are JSON Feeds, so that slow servers cost one fetch's time.
  std::vector<std::future<bool>> checks(links->size());
  std::size_t json_links = 0;
  for (std::size_t i = 0; i < links->size(); ++i) {
    if ((*links)[i].type == "application/json" && json_links++ < kMaxJsonLinksChecked) {
      checks[i] = std::async(std::launch::async, [&url = (*links)[i].url, &limits] {
        return is_json_feed_at(url, limits);
      });
    }
  }
  Json feeds = Json::array();
  for (std::size_t i = 0; i < links->size(); ++i) {
    FeedLink& link = (*links)[i];
    if (link.type == "application/json" && !(checks[i].valid() && checks[i].get())) continue;
    feeds.push_back({{"url", std::move(link.url)},
                     {"title", std::move(link.title)},
                     {"type", std::move(link.type)}});
  }
  return Outcome::success({{"kind", "page"}, {"url", page_url}, {"feeds", std::move(feeds)}});
}

Outcome discover_feed(const std::string& url) {
  return discover_feed_with_limits(url, feeds::FetchLimits{});
}

}  // namespace quorvel::subscriptions
