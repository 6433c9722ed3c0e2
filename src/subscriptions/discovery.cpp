#include "subscriptions/discovery.hpp"

#include <gumbo.h>

#include <memory>
#include <set>

#include "feeds/charset.hpp"
#include "feeds/curl_library.hpp"
#include "feeds/feed_head.hpp"
#include "feeds/feed_reader.hpp"
#include "feeds/feed_xml.hpp"
#include "feeds/fetch_rss_feed.hpp"
#include "feeds/http_client.hpp"
#include "feeds/json_feed.hpp"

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

using GumboTree = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

GumboTree parse_html(std::string_view html) {
  return GumboTree(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); });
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

std::vector<FeedLink> find_feed_links(std::string_view html, std::string_view page_url) {
  const GumboTree tree = parse_html(html);
  std::vector<const GumboElement*> links;
  std::string base(page_url);
  bool base_found = false;
  // Tree order without recursion: a page may nest elements very deeply.
  std::vector<const GumboNode*> pending{tree->root};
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
  const std::string page = feeds::decode_body(std::move(response->body), response->content_type);
  Json feeds = Json::array();
  std::size_t json_checked = 0;
  // Relative addresses count from where the page came from, after redirects.
  const std::string& page_url = response->url.empty() ? url : response->url;
  for (FeedLink& link : find_feed_links(page, page_url)) {
    if (link.type == "application/json" &&
        (++json_checked > kMaxJsonLinksChecked || !is_json_feed_at(link.url, limits))) {
      continue;
    }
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
