#include "feeds/json_feed.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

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

namespace {

// What a container of the document is to the reader; anything else is
// skipped while parsing and never built.
enum class Part { feed, items, item, authors, author };

// Builds the part of a JSON Feed that the reader uses: the feed's version,
// title, home page and author(s), and its first `max_items` items that have
// an id, each with the members an item is mapped from and its first named
// author. Everything else is parsed but not kept, so the document costs
// about its texts whatever the body holds (a million items, deep nesting).
class FeedBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit FeedBuilder(std::size_t max_items) : max_items_(max_items) {}

  Json take() && { return std::move(root_); }

  bool null() override { return scalar(Json()); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return true; }  // not in JSON text
  bool key(string_t& name) override {
    if (skipped_depth_ == 0) {
      key_ = std::move(name);
      key_kept_ = is_kept_member(open_.back().part, key_);
    }
    return true;
  }
  bool start_object(std::size_t) override { return start(Json::value_t::object); }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override { return start(Json::value_t::array); }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Open {
    Json* value;
    Part part;
  };

  static bool is_kept_member(Part part, std::string_view name) {
    static constexpr std::string_view feed[] = {"version", "title",  "home_page_url",
                                                "items",   "author", "authors"};
    static constexpr std::string_view item[] = {
        "id",          "title",   "url",    "external_url",   "content_html",  "content_text",
        "summary",     "authors", "author", "date_published", "date_modified", "image",
        "banner_image"};
    const auto among = [name](const auto& names) {
      return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    switch (part) {
      case Part::feed:
        return among(feed);
      case Part::item:
        return among(item);
      case Part::author:
        return name == "name";
      case Part::items:
      case Part::authors:
        return false;
    }
    return false;
  }

  // The part a new container is, where it starts; nothing when it is not kept.
  std::optional<Part> part_of_new(Json::value_t type) const {
    const bool object = type == Json::value_t::object;
    if (open_.empty()) return object ? std::optional(Part::feed) : std::nullopt;
    const Part parent = open_.back().part;
    if (parent == Part::items) {
      if (!object || kept_items_ == max_items_) return std::nullopt;
      return Part::item;
    }
    if (parent == Part::authors) {
      if (!object || !open_.back().value->empty()) return std::nullopt;
      return Part::author;
    }
    if (!key_kept_) return std::nullopt;
    if (parent != Part::feed && parent != Part::item) return std::nullopt;
    if (key_ == "items" && parent == Part::feed && !object) return Part::items;
    if (key_ == "authors" && !object) return Part::authors;
    if (key_ == "author" && object) return Part::author;
    return std::nullopt;
  }

  // `value` in its place in the open container; the place.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }

  bool scalar(Json value) {
    if (skipped_depth_ > 0 || open_.empty()) return true;
    const Part parent = open_.back().part;
    if (parent == Part::items || parent == Part::authors || !key_kept_) return true;
    place(std::move(value));
    return true;
  }

  bool start(Json::value_t type) {
    if (skipped_depth_ > 0) {
      ++skipped_depth_;
      return true;
    }
    const std::optional<Part> part = part_of_new(type);
    if (!part) {
      // A later member of the same name wins, as in a whole document.
      if (!open_.empty() && open_.back().value->is_object() && key_kept_) {
        open_.back().value->erase(key_);
      }
      skipped_depth_ = 1;
      return true;
    }
    open_.push_back({place(Json(type)), *part});
    return true;
  }

  bool end() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return true;
    }
    const Open closed = open_.back();
    open_.pop_back();
    if (closed.part == Part::item) {
      // Items without an id are skipped by the reader.
      const auto id = closed.value->find("id");
      const bool has_id = id != closed.value->end() && (id->is_string() || id->is_number());
      if (!has_id) {
        open_.back().value->erase(open_.back().value->size() - 1);
      } else {
        ++kept_items_;
      }
    } else if (closed.part == Part::author && open_.back().part == Part::authors) {
      // Only the first author with a name is ever read.
      Json& authors = *open_.back().value;
      if (!text_member(*closed.value, "name")) authors.erase(authors.size() - 1);
    }
    return true;
  }

  std::size_t max_items_;
  std::size_t kept_items_ = 0;
  Json root_;
  std::vector<Open> open_;         // the kept containers open, outermost first
  std::size_t skipped_depth_ = 0;  // > 0 inside a container that is not kept
  std::string key_;                // of the member being read
  bool key_kept_ = false;
};

}  // namespace

std::optional<JsonFeed> parse_json_feed(std::string_view text, std::size_t max_items) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  FeedBuilder builder(max_items);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  JsonFeed feed{std::move(builder).take()};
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
