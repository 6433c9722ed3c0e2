#pragma once
// OPML subscription lists, as other readers write them and as we write them:
// read_opml turns a file's bytes into subscriptions, write_opml the other way.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::subscriptions {

struct Subscription {
  std::string title;      // the outline's text, else its title; empty when it has neither
  std::string url;        // the feed's address (xmlUrl)
  std::string home_page;  // the site's address (htmlUrl); empty when unknown
  std::vector<std::string> folder_path;  // the enclosing folders, outermost first
};

struct OpmlReading {
  std::vector<Subscription> subscriptions;
  std::string error;  // why the bytes are no OPML document; empty when they were read
};

// OPML 1.0, 1.1 and 2.0 in any encoding that a byte order mark or the XML
// declaration names. Every outline with an xmlUrl is a feed, whatever its
// type; an outline without one is a folder (named by its text, else its
// title) around the outlines inside it, at any depth. Outlines marked
// isComment="true" are left out with everything inside them. Attribute
// names are matched without regard to case, as writers differ.
OpmlReading read_opml(std::string bytes);

// An OPML 2.0 document: a head with `title` and the creation date, then one
// outline of type "rss" per subscription, inside outlines for its folders
// (a folder shows where its first feed stands).
std::string write_opml(const std::vector<Subscription>& subscriptions, std::string_view title,
                       std::int64_t created_unix_seconds);

// The date as RFC 822 writes it, in GMT: "Mon, 14 Dec 2026 10:00:00 GMT".
std::string rfc822_date(std::int64_t unix_seconds);

}  // namespace quorvel::subscriptions
