#include "subscriptions/opml.hpp"

#include <ctime>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "common/ascii.hpp"
#include "feeds/charset.hpp"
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

// Walks the outlines in document order without recursion, so that a deeply
// nested file cannot exhaust the stack.
std::vector<Subscription> read_outlines(pugi::xml_node body) {
  struct Level {
    pugi::xml_node next;
    bool named;  // this level added a folder name to the path
  };
  std::vector<Subscription> found;
  std::vector<std::string> path;
  std::vector<Level> levels{{body.first_child(), false}};
  while (!levels.empty()) {
    const pugi::xml_node node = levels.back().next;
    if (!node) {
      if (levels.back().named) path.pop_back();
      levels.pop_back();
      continue;
    }
    levels.back().next = node.next_sibling();
    if (!is_named(node, "outline") ||
        equals_ignoring_ascii_case(attribute(node, "isComment"), "true")) {
      continue;
    }
    const std::string_view text = attribute(node, "text");
    const std::string_view label = text.empty() ? attribute(node, "title") : text;
    const std::string_view url = attribute(node, "xmlUrl");
    bool named = false;
    if (!url.empty()) {
      found.push_back(
          {std::string(label), std::string(url), std::string(attribute(node, "htmlUrl")), path});
    } else if (!label.empty()) {
      path.emplace_back(label);
      named = true;
    }
    if (node.first_child()) {
      levels.push_back({node.first_child(), named});
    } else if (named) {
      path.pop_back();
    }
  }
  return found;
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

OpmlReading read_opml(std::string bytes) {
  std::string text = feeds::decode_body(std::move(bytes), "");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer_inplace(
      text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return {{},
            std::string("the file is not well-formed XML (") + parsed.description() + " at byte " +
                std::to_string(parsed.offset) + ")"};
  }
  const pugi::xml_node root = document.document_element();
  if (!is_named(root, "opml")) {
    return {{},
            root ? "the file is not an OPML document (its root element is <" +
                       std::string(root.name()) + ">)"
                 : std::string("the file is not an OPML document (it holds no element)")};
  }
  const pugi::xml_node body = child_named(root, "body");
  if (!body) return {{}, "the OPML document has no body"};
  return {read_outlines(body), {}};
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
