#include "subscriptions/opml.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "feeds/charset.hpp"
#include "feeds/feed_url.hpp"
#include "feeds/feed_xml.hpp"

namespace quorvel::subscriptions {

namespace {

using feeds::trim_white_space;

std::string_view attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (equals_ignoring_ascii_case(a.name(), name)) return trim_white_space(a.value());
  }
  return {};
}

bool is_named(pugi::xml_node node, std::string_view local) {
  return node.type() == pugi::node_element &&
         equals_ignoring_ascii_case(feeds::local_name_of(node.name()), local);
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (is_named(child, local)) return child;
  }
  return {};
}

// Character references can name code points that UTF-8 may not hold (a
// lone surrogate); the answer is JSON, which must be valid UTF-8.
std::string valid_text(std::string_view text) { return repair_utf8(std::string(text)); }

OpmlReading failed(std::string why) {
  OpmlReading reading;
  reading.error = std::move(why);
  return reading;
}

bool has_outline_child(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (is_named(child, "outline")) return true;
  }
  return false;
}

// Walks the outlines in document order without recursion, so that a deeply
// nested file cannot exhaust the stack; below the depth bound it still
// walks, to name every feed it leaves out.
void read_outlines(pugi::xml_node body, OpmlReading& reading) {
  struct Level {
    pugi::xml_node next;
    std::size_t folder;  // the folder the outlines of this level stand in
    const char* skip;    // why the outlines of this level are left out; null when they are not
  };
  std::set<std::string> addresses;
  std::vector<Level> levels{{body.first_child(), kTopLevel, nullptr}};
  while (!levels.empty()) {
    const pugi::xml_node node = levels.back().next;
    if (!node) {
      levels.pop_back();
      continue;
    }
    levels.back().next = node.next_sibling();
    if (!is_named(node, "outline")) continue;
    std::size_t folder = levels.back().folder;
    const char* skip = levels.back().skip;
    if (!skip && equals_ignoring_ascii_case(attribute(node, "isComment"), "true")) {
      skip = kSkippedCommentedOut;
    }
    if (!skip && levels.size() > kMaxOutlineDepth) skip = kSkippedTooDeep;
    const std::string_view text = attribute(node, "text");
    const std::string_view label = text.empty() ? attribute(node, "title") : text;
    const std::string_view url = attribute(node, "xmlUrl");
    const bool has_children = has_outline_child(node);
    const auto leave_out = [&](const char* reason) {
      reading.skipped.push_back({valid_text(label.empty() ? url : label), reason});
    };
    if (!url.empty()) {
      const std::string scheme = feeds::scheme_of(url);
      if (skip) {
        leave_out(skip);
      } else if (scheme != "http" && scheme != "https") {
        leave_out(kSkippedNotWeb);
      } else if (!addresses.insert(feeds::normalize_http_url(url)).second) {
        leave_out(kSkippedRepeated);
      } else {
        reading.feeds.push_back(
            {valid_text(label), valid_text(url), valid_text(attribute(node, "htmlUrl")), folder});
      }
    } else if (!skip && !has_children && node.first_attribute()) {
      leave_out(kSkippedNotAFeed);
    } else if (!skip && !label.empty()) {
      reading.folders.push_back({valid_text(label), folder});
      folder = reading.folders.size() - 1;
    }
    if (has_children) levels.push_back({node.first_child(), folder, skip});
  }
}

// Control characters cannot stand in an XML 1.0 document.
std::string xml_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

}  // namespace

std::vector<std::string> OpmlReading::folder_path(std::size_t folder) const {
  std::vector<std::string> path;
  for (; folder != kTopLevel; folder = folders[folder].parent) path.push_back(folders[folder].name);
  std::reverse(path.begin(), path.end());
  return path;
}

OpmlReading read_opml(std::string bytes) {
  std::string text = feeds::decode_body(std::move(bytes), "");
  pugi::xml_document document;
  pugi::xml_parse_result parsed;
  {
    const feeds::TreeBudget budget(feeds::max_feed_tree_bytes(text.size()));
    parsed = document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default,
                                          pugi::encoding_utf8);
  }
  if (parsed.status == pugi::status_out_of_memory) {
    return failed(
        "the file's markup would take more memory than the limit (6 times its size, at "
        "most 96 MB)");
  }
  if (!parsed) {
    return failed(std::string("the file is not well-formed XML (") + parsed.description() +
                  " at byte " + std::to_string(parsed.offset) + ")");
  }
  const pugi::xml_node root = document.document_element();
  if (!is_named(root, "opml")) {
    return failed(root ? "the file is not an OPML document (its root element is <" +
                             valid_text(root.name()) + ">)"
                       : std::string("the file is not an OPML document (it holds no element)"));
  }
  const pugi::xml_node body = child_named(root, "body");
  if (!body) return failed("the OPML document has no body");
  OpmlReading reading;
  read_outlines(body, reading);
  return reading;
}

std::string rfc822_date(std::int64_t unix_seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // Names written here, not by strftime, whose names follow the locale.
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return out;
}

std::string write_opml(const std::vector<Subscription>& subscriptions, std::string_view title,
                       std::int64_t created_unix_seconds) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node opml = document.append_child("opml");
  opml.append_attribute("version") = "2.0";
  pugi::xml_node head = opml.append_child("head");
  head.append_child("title").text().set(xml_safe(title).c_str());
  head.append_child("dateCreated").text().set(rfc822_date(created_unix_seconds).c_str());
  pugi::xml_node body = opml.append_child("body");

  // Each folder outline once, by its parent and name.
  std::map<std::pair<const void*, std::string>, pugi::xml_node> folders;
  for (const Subscription& subscription : subscriptions) {
    pugi::xml_node parent = body;
    for (const std::string& name : subscription.folder_path) {
      const std::string safe = xml_safe(name);
      auto [entry, added] = folders.try_emplace({parent.internal_object(), safe});
      if (added) {
        entry->second = parent.append_child("outline");
        entry->second.append_attribute("text") = safe.c_str();
        entry->second.append_attribute("title") = safe.c_str();
      }
      parent = entry->second;
    }
    const std::string label =
        xml_safe(subscription.title.empty() ? subscription.url : subscription.title);
    pugi::xml_node outline = parent.append_child("outline");
    outline.append_attribute("type") = "rss";
    outline.append_attribute("text") = label.c_str();
    outline.append_attribute("title") = label.c_str();
    outline.append_attribute("xmlUrl") = xml_safe(subscription.url).c_str();
    if (!subscription.home_page.empty()) {
      outline.append_attribute("htmlUrl") = xml_safe(subscription.home_page).c_str();
    }
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace quorvel::subscriptions
