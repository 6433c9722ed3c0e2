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

// Outlines nested deeper than this are left out: no reader shows such a
// folder tree, and each level costs every feed below it.
inline constexpr std::size_t kMaxOutlineDepth = 64;

// Why an outline does not become a feed, in words for the person importing.
inline constexpr const char* kSkippedTooDeep = "nested more than 64 levels deep";
inline constexpr const char* kSkippedCommentedOut = "commented out in the file";
inline constexpr const char* kSkippedNotAFeed = "not a feed: it has no feed address";
inline constexpr const char* kSkippedNotWeb = "not a web address (only http and https are read)";
inline constexpr const char* kSkippedRepeated = "the same address as an earlier feed in the file";

inline constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);

// A folder of the file, named by its outline's text, else its title. Feeds
// name their folder instead of holding a copy of its path.
struct OpmlFolder {
  std::string name;
  std::size_t parent = kTopLevel;  // an index into OpmlReading::folders
};

struct OpmlFeed {
  std::string title;               // the outline's text, else its title; empty when it has neither
  std::string url;                 // the feed's address (xmlUrl)
  std::string home_page;           // the site's address (htmlUrl); empty when unknown
  std::size_t folder = kTopLevel;  // an index into OpmlReading::folders
};

struct SkippedOutline {
  std::string title;   // the outline's label, else its address; may be empty
  std::string reason;  // one of the kSkipped texts
};

struct OpmlReading {
  std::vector<OpmlFeed> feeds;
  std::vector<OpmlFolder> folders;
  std::vector<SkippedOutline> skipped;
  std::string error;  // why the bytes are no OPML document; empty when they were read

  // The names of the folder and those around it, outermost first.
  std::vector<std::string> folder_path(std::size_t folder) const;
};

// OPML 1.0, 1.1 and 2.0 in any encoding that a byte order mark or the XML
// declaration names. Every outline with an xmlUrl is a feed, whatever its
// type; an outline without one is a folder (named by its text, else its
// title) around the outlines inside it, up to kMaxOutlineDepth levels.
// Attribute names are matched without regard to case, as writers differ.
// Left out, each with its reason in `skipped`: the feeds of outlines marked
// isComment="true" (with everything inside them) and of deeper levels,
// addresses that are not http or https, an address the file already gave
// (compared as fetched: normalized, without its #fragment), and outlines
// with attributes that are neither feed nor folder (a search, a link).
// Texts are valid UTF-8. The tree may take what a feed's may
// (feeds::max_feed_tree_bytes).
OpmlReading read_opml(std::string bytes);

// An OPML 2.0 document: a head with `title` and the creation date, then one
// outline of type "rss" per subscription, inside outlines for its folders
// (a folder shows where its first feed stands).
std::string write_opml(const std::vector<Subscription>& subscriptions, std::string_view title,
                       std::int64_t created_unix_seconds);

// The date as RFC 822 writes it, in GMT: "Mon, 14 Dec 2026 10:00:00 GMT".
std::string rfc822_date(std::int64_t unix_seconds);

}  // namespace quorvel::subscriptions
