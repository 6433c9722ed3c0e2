#pragma once
// The item store: what the reader remembers between runs, in one SQLite file
// beside app_data.json. Per feed it keeps the items of the latest answer
// (plus older ones up to a bound) with the id each got when first seen and
// its read mark, and the HTTP state that makes refreshes polite. It is a
// cache plus read state: deleting the file loses read marks only, and it
// never touches the subscriptions in app_data.json. Identity, retention,
// migrations and faults: docs/item-store.md.
//
// Every function may be called from any thread. A failure of the database
// after opening (disk full, file removed) throws std::runtime_error with
// SQLite's message.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "feeds/feed_item.hpp"

namespace quorvel::items {

inline constexpr const char* kItemStoreFileName = "items.sqlite";
inline constexpr int kSchemaVersion = 2;

// Retention: besides the items of the latest answer, a feed keeps at most its
// 500 newest other items and at most 16 MB of them, however recent: a feed
// that brings hundreds of new items at every fetch stays within that.
inline constexpr int kKeepOlderItems = 500;
inline constexpr std::int64_t kKeepOlderBytes = 16 * 1024 * 1024;

// Each text of a stored item takes at most 1 MB in its JSON form (cut at a
// character): a feed may carry a 45 MB description, which no tile shows and
// which would cost six times its size as JSON at every answer.
inline constexpr std::size_t kMaxStoredTextBytes = 1024 * 1024;

// Every answer built from the store holds at most this much JSON: the items
// that fit whole, in the answer's order; the rest is left out (an item is
// never cut). The same bound as a fetched feed's answer.
inline constexpr std::size_t kMaxAnswerBytes = feeds::AnswerLimits{}.max_bytes;

// Milliseconds since 1970-01-01T00:00:00Z.
using Millis = std::int64_t;
Millis now_millis();

class ItemStore;
struct ItemStoreCloser {
  void operator()(ItemStore* store) const;
};
using ItemStorePtr = std::unique_ptr<ItemStore, ItemStoreCloser>;

struct OpenedStore {
  ItemStorePtr store;  // never null: at worst a store kept in memory
  // What went wrong and what was done about it, for the notice area; empty
  // when the file opened cleanly.
  std::string notice;
  // Whether changes reach the file; false when this run works in memory.
  bool in_file = true;
};

// Opens (or creates) the store at `file`: WAL journal, integrity check,
// migrations up to kSchemaVersion, and every table and index the program
// uses (made again when missing). Only a damaged file (one that is no SQLite
// database, or fails the integrity check) is moved aside, as
// "<file>.unreadable-<UTC time>", for a fresh store. A file that is sound but
// cannot be written now (another program holds it past a wait of 5 s, the
// disk is full, it or its folder is write-protected or someone else's, a
// companion file is in the way) or that a newer program wrote stays exactly
// as it is: this run works on a copy of it in memory, or on an empty store
// in memory when even reading fails, and the notice says so.
OpenedStore open_item_store(const std::filesystem::path& file, Millis now = now_millis());

// Which stored item a fetched one is, within its feed: its guid (RSS) or id
// (Atom), else its link, else its title and date text.
std::string item_identity(const feeds::FeedItem& item);

// Folds one fetched list into the store, item by item, in one transaction:
// each item keeps the id and read mark it had (a new one keeps the id it
// came with) and becomes part of the feed's latest answer. Texts longer than
// kMaxStoredTextBytes are cut; once the list has reached kMaxAnswerBytes the
// items after it are neither stored nor answered, as a fetched list ends.
// finish() commits, applies retention and gives the JSON list in the order
// added; a merge dropped before finish() changes nothing.
class FeedMerge {
 public:
  FeedMerge(ItemStore& store, std::string feed_id, Millis now);
  ~FeedMerge();
  FeedMerge(const FeedMerge&) = delete;
  FeedMerge& operator=(const FeedMerge&) = delete;

  void add(feeds::FeedItem& item);
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The feed's latest answer as the JSON list of FeedItem records, in the
// order the feed gave them, as many as fit whole in `max_bytes`; "[]" for a
// feed never stored.
std::string latest_items_json(ItemStore& store, std::string_view feed_id,
                              std::size_t max_bytes = kMaxAnswerBytes);

// Unread items of the feed's latest answer.
int unread_count(ItemStore& store, std::string_view feed_id);

// Sets the read mark of the feed's items with these ids; answers how many changed.
int mark_items(ItemStore& store, std::string_view feed_id, const std::vector<std::string>& ids,
               bool read);

// Marks every unread item of the feed read; answers their ids (to undo it),
// at most as many as retention keeps of a feed.
std::vector<std::string> mark_feed_read(ItemStore& store, std::string_view feed_id);

// Drops everything stored for feeds not in `feed_ids`.
void keep_only_feeds(ItemStore& store, const std::vector<std::string>& feed_ids);

// What a feed's refreshes remember.
struct FeedState {
  std::string url = "";  // the address the validators and hash belong to
  std::string etag = "";
  std::string last_modified = "";
  std::string body_hash = "";
  std::optional<Millis> last_success = std::nullopt;
  std::optional<Millis> last_failure = std::nullopt;
  std::optional<Millis> not_before = std::nullopt;         // no background refresh before then
  std::string moved_to = "";                               // a permanent redirect's new address
  std::optional<std::int64_t> ttl_minutes = std::nullopt;  // the feed's own <ttl>
};
FeedState feed_state(ItemStore& store, std::string_view feed_id);
void save_feed_state(ItemStore& store, std::string_view feed_id, const FeedState& state);

// What a tile shows of a feed before any network: its newest items and the
// figures of its header.
struct StoredFeed {
  std::string feed_id;
  std::string items_json;  // the newest `limit` items, newest first, without their `content`
  int unread_count = 0;
  FeedState state;
};

// The stored feeds named in `feed_ids` (each once, in that order; one never
// stored has no items), or every stored feed when none are named, read
// together while no merge runs. All their items together take at most
// `max_bytes` of JSON besides the figures: a feed whose items do not fit
// whole in what the feeds before it left shows fewer of its newest.
std::vector<StoredFeed> stored_feeds(ItemStore& store,
                                     const std::optional<std::vector<std::string>>& feed_ids,
                                     int limit, std::size_t max_bytes = kMaxAnswerBytes);

// One feed's share of stored_feeds.
StoredFeed stored_feed(ItemStore& store, const std::string& feed_id, int limit,
                       std::size_t max_bytes = kMaxAnswerBytes);

// The figures of a tile's header: {"unreadCount", "lastSuccess", "lastFailure"
// (RFC 3339 or null), "movedTo" (text or null)}.
Json feed_status_json(const FeedState& state, int unread_count);

// What a tile takes of a stored feed in one answer: {"items": [...], then the
// members of feed_status_json}.
std::string stored_feed_json(const StoredFeed& feed);

// Room the file takes and the items it holds, for tests and benchmarks.
struct StoreSize {
  std::int64_t items = 0;
  std::int64_t file_bytes = 0;  // database pages in use, without the WAL
};
StoreSize store_size(ItemStore& store);

int schema_version(ItemStore& store);

}  // namespace quorvel::items
