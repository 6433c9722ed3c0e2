#include "feeds/json_feed.hpp"

#include "common/ascii.hpp"
#include "feeds/charset.hpp"
#include "feeds/feed_xml.hpp"

namespace quorvel::feeds {

namespace {

// A member that is a string with more than white space, trimmed.
std::optional<std::string_view> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  const std::string_view text = trim_white_space(member->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// The first named author: `authors` (1.1) before `author` (1.0).
std::optional<std::string_view> author_of(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  if (const auto authors = object.find("authors"); authors != object.end() && authors->is_array()) {
    for (const Json& author : *authors) {
      if (auto name = text_member(author, "name")) return name;
    }
  }
  if (const auto author = object.find("author"); author != object.end()) {
    return text_member(*author, "name");
  }
  return std::nullopt;
}

std::string_view media_type_of(std::string_view content_type) {
  return trim_white_space(content_type.substr(0, content_type.find(';')));
}

}  // namespace

bool is_json_body(std::string_view text, std::string_view content_type) {
  const std::string_view media_type = media_type_of(content_type);
  if (equals_ignoring_ascii_case(media_type, "application/feed+json") ||
      equals_ignoring_ascii_case(media_type, "application/json")) {
    return true;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

std::string_view JsonFeed::title() const { return text_member(document, "title").value_or(""); }

std::string_view JsonFeed::home_page() const {
  return text_member(document, "home_page_url").value_or("");
}

std::optional<JsonFeed> parse_json_feed(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  JsonFeed feed{Json::parse(text, nullptr, false)};
  const auto version = text_member(feed.document, "version");
  if (!version || !(version->starts_with("https://jsonfeed.org/version/") ||
                    version->starts_with("http://jsonfeed.org/version/"))) {
    return std::nullopt;
  }
  return feed;
}

void map_json_feed_items(const JsonFeed& feed, std::string_view feed_id, ItemIds& ids,
                         const std::function<void(FeedItem&)>& take) {
  const Json& document = feed.document;
  const auto items = document.find("items");
  if (items == document.end() || !items->is_array()) return;
  const std::optional<std::string_view> feed_author = author_of(document);
  TextStore store;  // numeric ids as text
  for (const Json& entry : *items) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end()) continue;
    std::optional<std::string_view> source_id;
    if (id->is_string()) {
      source_id = id->get_ref<const std::string&>();
    } else if (id->is_number()) {
      source_id = store.keep(id->dump());
    } else {
      continue;
    }

    FeedItem item;
    item.id = ids.next();
    item.feed_id = feed_id;
    item.title = text_member(entry, "title").value_or("Untitled");
    item.link = text_member(entry, "url").value_or(text_member(entry, "external_url").value_or(""));
    const auto html = text_member(entry, "content_html");
    const auto text = text_member(entry, "content_text");
    const auto summary = text_member(entry, "summary");
    item.description = summary ? summary : text ? text : html;
    item.content = html ? html : text;
    item.author = author_of(entry);
    if (!item.author) item.author = feed_author;
    std::optional<std::string_view> date = text_member(entry, "date_published");
    if (!date) date = text_member(entry, "date_modified");
    std::optional<DateTime> parsed;
    if (date) {
      item.pub_date_raw = *date;
      parsed = parse_rfc3339(*date);
    }
    item.pub_date = parsed ? *parsed : now_utc();
    item.thumbnail = text_member(entry, "image");
    if (!item.thumbnail) item.thumbnail = text_member(entry, "banner_image");
    item.read = false;
    item.source_id = source_id;
    take(item);
  }
}

}  // namespace quorvel::feeds
