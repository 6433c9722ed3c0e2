#include "feeds/json_feed.hpp"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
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
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    error_at_ = position;
    return false;
  }

  // Where in the text the parser gave up (the parser counts the bytes read).
  std::size_t error_at() const { return error_at_ > 0 ? error_at_ - 1 : 0; }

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
  std::size_t error_at_ = 0;
  std::size_t kept_items_ = 0;
  Json root_;
  std::vector<Open> open_;         // the kept containers open, outermost first
  std::size_t skipped_depth_ = 0;  // > 0 inside a container that is not kept
  std::string key_;                // of the member being read
  bool key_kept_ = false;
};

}  // namespace

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the escape \uXXXX at `at` (its backslash); nothing when
// there is none.
std::optional<unsigned> unicode_escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// Whether a JSON number overflows a double, read as the parser reads it
// (whatever the program's locale).
bool overflows_double(std::string_view number) {
  // Without an exponent a number needs over 300 digits to get there.
  if (number.size() <= 300 && number.find_first_of("eE") == std::string_view::npos) return false;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(number);
  return !std::isfinite(strtod_l(copy.c_str(), nullptr, c_locale));
}

// Line and column (from 1) of the byte at `offset`.
std::string place_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return "line " + std::to_string(line + 1) + ", column " + std::to_string(column);
}

}  // namespace

namespace {

// Where a mended text lines up with its original again after a mend: the
// offset in each.
struct Realigned {
  std::size_t mended;
  std::size_t original;
};

std::optional<std::string> mend_json_text(std::string_view text,
                                          std::vector<Realigned>* realigned) {
  std::string out;
  std::size_t copied = 0;  // `text` up to here is in `out` or replaced
  bool changed = false;
  const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!changed) out.reserve(text.size() + 64);
    changed = true;
    out.append(text.substr(copied, from - copied));
    out += with;
    copied = to;
    if (realigned) realigned->push_back({out.size(), to});
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n;) {
        const char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\') {
          const std::optional<unsigned> unit = unicode_escape_at(text, i);
          if (!unit) {
            i += 2;  // other escapes are the parser's to judge
            continue;
          }
          if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<unsigned> next = unicode_escape_at(text, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
              i += 12;
              continue;
            }
            replace(i, i + 6, "\\ufffd");
          } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            replace(i, i + 6, "\\ufffd");
          }
          i += 6;
          continue;
        }
        if (static_cast<unsigned char>(d) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escape[] = {'\\', 'u', '0', '0', kHex[(d >> 4) & 0xF], kHex[d & 0xF]};
          replace(i, i + 1, std::string_view(escape, sizeof escape));
        }
        ++i;
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = i;
      while (i < n && std::string_view("0123456789+-.eE").find(text[i]) != std::string_view::npos)
        ++i;
      if (overflows_double(text.substr(start, i - start))) replace(start, i, "null");
    } else {
      ++i;
    }
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// The offset in the original text of offset `at` of the mended one.
std::size_t original_offset(const std::vector<Realigned>& realigned, std::size_t at) {
  const auto after = std::upper_bound(
      realigned.begin(), realigned.end(), at,
      [](std::size_t offset, const Realigned& point) { return offset < point.mended; });
  if (after == realigned.begin()) return at;
  const Realigned& point = *std::prev(after);
  return point.original + (at - point.mended);
}

}  // namespace

std::optional<std::string> repaired_json_text(std::string_view text) {
  return mend_json_text(text, nullptr);
}

Expected<JsonFeed, std::string> read_json_feed(std::string_view text, std::size_t max_items) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto failure = [](std::string why) {
    return Unexpected(std::string(kUnparsableJsonFeed) + std::move(why));
  };
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return failure("the body is empty");
  FeedBuilder builder(max_items);
  Json document;
  if (Json::sax_parse(text, &builder)) {
    document = std::move(builder).take();
  } else {
    // Most documents are whole; the mending pass costs only those that are not.
    std::vector<Realigned> realigned;
    const std::optional<std::string> repaired = mend_json_text(text, &realigned);
    if (!repaired) return failure("the JSON is malformed at " + place_of(text, builder.error_at()));
    FeedBuilder mended(max_items);
    if (!Json::sax_parse(*repaired, &mended)) {
      // Said in the text as served.
      return failure("the JSON is malformed at " +
                     place_of(text, original_offset(realigned, mended.error_at())));
    }
    document = std::move(mended).take();
  }
  JsonFeed feed{std::move(document)};
  if (!feed.document.is_object()) return failure("the JSON is not an object");
  const auto version = text_member(feed.document, "version");
  if (!version || !(version->starts_with("https://jsonfeed.org/version/") ||
                    version->starts_with("http://jsonfeed.org/version/"))) {
    return failure("its version is missing or names no JSON Feed version");
  }
  return feed;
}

std::optional<JsonFeed> parse_json_feed(std::string_view text, std::size_t max_items) {
  Expected<JsonFeed, std::string> feed = read_json_feed(text, max_items);
  if (!feed) return std::nullopt;
  return std::move(feed).value();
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
    // The first date that reads; else the first date text, for the page to show.
    std::optional<std::string_view> date_text;
    std::optional<DateTime> parsed;
    for (const char* key : {"date_published", "date_modified"}) {
      const std::optional<std::string_view> date = text_member(entry, key);
      if (!date) continue;
      if (!date_text) date_text = date;
      if ((parsed = parse_feed_date(*date))) {
        date_text = date;
        break;
      }
    }
    if (date_text) item.pub_date_raw = *date_text;
    item.pub_date = parsed ? *parsed : now_utc();
    item.dated = parsed.has_value();
    item.thumbnail = text_member(entry, "image");
    if (!item.thumbnail) item.thumbnail = text_member(entry, "banner_image");
    item.read = false;
    item.source_id = source_id;
    take(item);
  }
}

}  // namespace quorvel::feeds
