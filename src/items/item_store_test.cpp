// The item store on real files: identity, merging, read marks, retention,
// migrations, damaged files and a process killed in the middle of a merge.

#include "items/item_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace quorvel::items {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Merge times are in milliseconds, so a day is 86,400,000. Publication times in the fetched items
// below are in seconds; the two must not be mixed.
constexpr Millis kDay = 24LL * 60 * 60 * 1000;
constexpr Millis kStart = 1'750'000'000'000;  // June 2025

// A fetched item with owned texts, turned into the reader's FeedItem.
struct Fetched {
  std::string guid = "";
  std::string link = "";
  std::string title = "A title";
  std::string date = "";  // RSS date text; empty for none
  std::int64_t unix_seconds = 1'700'000'000;
  std::string description = "";  // empty for none

  // Turns the texts into an item the way a feed would deliver it: an empty guid, date or
  // description leaves the field unset, so the identity rules and the stored JSON see a missing
  // value and not an empty one. Each call draws a new id, also for an item the store already
  // knows.
  feeds::FeedItem item(feeds::ItemIds& ids, std::string_view feed_id) const {
    feeds::FeedItem out;
    out.id = ids.next();
    out.feed_id = feed_id;
    out.title = title;
    out.link = link;
    if (!guid.empty()) out.source_id = guid;
    // The field also takes a DateTime, as the Atom test does, so the text is passed explicitly as
    // a string_view.
    if (!date.empty()) out.pub_date_raw = std::string_view(date);
    // Set whether or not there is a date text. Newest-first order in the tests is steered by
    // unix_seconds, while the date text serves identity.
    out.pub_date = feeds::DateTime{unix_seconds, 0, 0};
    if (!description.empty()) out.description = description;
    return out;
  }
};

// A folder of its own for each test. Tests declare it before the store, so that the store,
// destroyed first, is closed before its folder is removed.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/itemstore-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken the write permission from the folder, and its entries could then not
    // be deleted. The permission comes back first, and errors are ignored because a destructor
    // must not throw.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path file() const { return path_ / kItemStoreFileName; }

 private:
  fs::path path_;
};

// Runs one whole merge, from constructor to finish(), and gives the answer parsed. New ids are
// drawn at every call, so when an item comes back with the id of an earlier call, the store
// supplied it.
json merge(ItemStore& store, std::string_view feed_id, const std::vector<Fetched>& fetched,
           Millis now = kStart) {
  feeds::ItemIds ids;
  FeedMerge merge(store, std::string(feed_id), now);
  for (const Fetched& one : fetched) {
    // A named item is needed here because add() takes a non-const reference, which does not bind
    // to a temporary.
    feeds::FeedItem item = one.item(ids, feed_id);
    merge.add(item);
  }
  return json::parse(merge.finish());
}

std::vector<std::string> ids_of(const json& items) {
  std::vector<std::string> ids;
  for (const json& item : items) ids.push_back(item["id"]);
  return ids;
}

std::vector<std::string> titles_of(const json& items) {
  std::vector<std::string> titles;
  for (const json& item : items) titles.push_back(item["title"]);
  return titles;
}

// For tests in which nothing may go wrong at opening. It uses EXPECT because gtest's ASSERT macros
// need a function returning void; after an unexpected notice the test therefore carries on with
// the store it got.
ItemStorePtr open_clean(const fs::path& file) {
  OpenedStore opened = open_item_store(file);
  EXPECT_EQ(opened.notice, "");
  // A member of a local object is not moved implicitly on return, and the unique_ptr cannot be
  // copied, so the move is written out.
  return std::move(opened.store);
}

TEST(ItemIdentity, SameItemAcrossFetchesByGuidThenLinkThenTitleAndDate) {
  struct Case {
    const char* name;
    Fetched first;
    Fetched second;
    bool same;
  };
  // Members stand in the order guid, link, title, date. The last case gives one item a guid with
  // the same text as the other's link: the identity must also tell which kind of value it was made
  // from, or the two would merge.
  const Case cases[] = {
      {"same guid, everything else changed",
       {"g1", "http://a/1", "Old", "Mon, 01 Jan 2024"},
       {"g1", "http://a/2", "New", "Tue, 02 Jan 2024"},
       true},
      {"other guid, same link", {"g1", "http://a/1"}, {"g2", "http://a/1"}, false},
      {"no guid, same link, title edited",
       {"", "http://a/1", "Old"},
       {"", "http://a/1", "New"},
       true},
      {"no guid, other link", {"", "http://a/1"}, {"", "http://a/2"}, false},
      {"guid only on the second fetch", {"", "http://a/1"}, {"g1", "http://a/1"}, false},
      {"no guid or link, same title and date",
       {"", "", "T", "Mon, 01 Jan 2024"},
       {"", "", "T", "Mon, 01 Jan 2024"},
       true},
      {"no guid or link, same title, other date",
       {"", "", "T", "Mon, 01 Jan 2024"},
       {"", "", "T", "Tue, 02 Jan 2024"},
       false},
      {"no guid or link, other title", {"", "", "T1"}, {"", "", "T2"}, false},
      {"a guid equal to another item's link", {"http://a/1", ""}, {"", "http://a/1"}, false},
  };
  for (const Case& c : cases) {
    feeds::ItemIds ids;
    // Compares the two identities with each other and not with a fixed text, so this test leaves
    // their form open. The form still matters to files already written, which the migration test
    // covers.
    EXPECT_EQ(item_identity(c.first.item(ids, "f")) == item_identity(c.second.item(ids, "f")),
              c.same)
        << c.name;
  }
}

// Without id and link, the identity falls back to title and date as written. 1'700'000'000 at
// offset 3600 reads 23:13:20 and at offset 0 reads 22:13:20, so one instant gives two identities.
// Once both entries carry the same id, the date no longer counts.
TEST(ItemIdentity, AtomEntriesAreKnownByTheirIdAndWrittenDate) {
  feeds::ItemIds ids;
  feeds::FeedItem entry;
  entry.title = "T";
  entry.pub_date_raw = feeds::DateTime{1'700'000'000, 0, 3600};
  feeds::FeedItem moved = entry;
  moved.pub_date_raw = feeds::DateTime{1'700'000'000, 0, 0};  // same instant, other offset
  EXPECT_NE(item_identity(entry), item_identity(moved));
  entry.source_id = "urn:1";
  moved.source_id = "urn:1";
  EXPECT_EQ(item_identity(entry), item_identity(moved));
}

// Follows three fetches of one feed: a, b, c, then d, b, a, then c alone. Ids and marks must
// follow the item's identity, not its place in the list.
TEST(FeedMerge, ItemsKeepTheirIdAndReadMarkAcrossFetches) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const json first = merge(*store, "feed-1", {{"a"}, {"b"}, {"c"}});
  ASSERT_EQ(first.size(), 3u);
  for (const json& item : first) {
    EXPECT_EQ(item["read"], false);
    EXPECT_EQ(item["feedId"], "feed-1");
    // A UUID in text form: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(std::string(item["id"]).size(), 36u);
  }
  EXPECT_EQ(mark_items(*store, "feed-1", {first[1]["id"]}, true), 1);

  // "c" left the feed and "d" is new; the order is the feed's own.
  const json second = merge(*store, "feed-1", {{"d"}, {"b", "", "b edited"}, {"a"}}, kStart + 1);
  ASSERT_EQ(second.size(), 3u);
  // b stands at index 1 in both fetches, a moves from 0 to 2. Title and position come from the new
  // fetch, id and read mark from the store.
  EXPECT_EQ(second[1]["id"], first[1]["id"]);
  EXPECT_EQ(second[1]["title"], "b edited");
  EXPECT_EQ(second[1]["read"], true);
  EXPECT_EQ(second[2]["id"], first[0]["id"]);
  // Compared with c's id too: an item that left the feed still owns its id, and a new item must
  // not take it over.
  for (const std::string& id : ids_of(first)) EXPECT_NE(second[0]["id"], id);
  EXPECT_EQ(json::parse(latest_items_json(*store, "feed-1")), second);
  // Counts d and a. b is read, and c, though unread and still stored, is outside the latest
  // answer.
  EXPECT_EQ(unread_count(*store, "feed-1"), 2);

  // "c" returns: same id as when first seen.
  const json third = merge(*store, "feed-1", {{"c"}}, kStart + 2);
  // Works only because retention kept c while it was absent from the second fetch; a deleted item
  // would return under a new id.
  EXPECT_EQ(third[0]["id"], first[2]["id"]);
}

TEST(FeedMerge, KeepsKeysInOrderAndFeedsApart) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const json items = merge(*store, "feed-1", {{"a", "http://x/", "T \"quoted\" \xE2\x9C\x93"}});
  const std::vector<std::string> keys = {"id",          "feedId",    "title",  "link",
                                         "description", "content",   "author", "pubDate",
                                         "pubDateRaw",  "thumbnail", "read"};
  std::vector<std::string> seen;
  // nlohmann::json sorts the keys of an object, which would hide the order being checked;
  // ordered_json keeps them as they stand in the text.
  const auto stored = nlohmann::ordered_json::parse(latest_items_json(*store, "feed-1"));
  for (const auto& [key, value] : stored[0].items()) seen.push_back(key);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(items[0]["title"], "T \"quoted\" \xE2\x9C\x93");
  // The same guid in another feed is another item.
  const json other = merge(*store, "feed-2", {{"a"}});
  // Identity holds within one feed only, so the feed id has to be part of every lookup by guid.
  EXPECT_NE(other[0]["id"], items[0]["id"]);
  EXPECT_EQ(json::parse(latest_items_json(*store, "feed-unknown")), json::array());
}

// Three items share one guid. They must neither collapse into one nor swap ids later: the n-th
// repeat in one fetch is matched with the n-th repeat of the next, so the second merge gives the
// same ids in the same order.
TEST(FeedMerge, RepeatedItemsInOneAnswerGetIdsOfTheirOwn) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const json first = merge(*store, "f", {{"dup", "", "one"}, {"dup", "", "two"}, {"dup"}});
  const std::vector<std::string> ids = ids_of(first);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  EXPECT_EQ(ids_of(merge(*store, "f", {{"dup"}, {"dup"}, {"dup"}}, kStart + 1)), ids);
}

TEST(FeedMerge, ADroppedMergeChangesNothing) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const json first = merge(*store, "f", {{"a"}, {"b"}});
  {
    // The inner scope destroys the merge without finish() before the store is read again; the
    // answer must then equal the first one, with no trace of z.
    feeds::ItemIds ids;
    FeedMerge abandoned(*store, "f", kStart + 1);
    feeds::FeedItem item = Fetched{"z"}.item(ids, "f");
    abandoned.add(item);
  }
  EXPECT_EQ(json::parse(latest_items_json(*store, "f")), first);
}

TEST(StoredItems, NewestFirstUpToALimit) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  merge(*store, "f",
        {{"a", "", "middle", "", 2000},
         {"b", "", "newest", "", 3000},
         {"c", "", "oldest", "", 1000}});
  // The feed's own order is middle, newest, oldest, with times 2000, 3000 and 1000. A limit of 2
  // must sort by time before it cuts: cutting first would happen to pass here only after sorting,
  // but a larger limit alone would not show the order.
  EXPECT_EQ(titles_of(json::parse(stored_feed(*store, "f", 2).items_json)),
            (std::vector<std::string>{"newest", "middle"}));
  EXPECT_EQ(json::parse(stored_feed(*store, "f", 10).items_json).size(), 3u);
}

TEST(StoredItems, ManyFeedsAtOnceNewestFirstWithTheirFigures) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  // Reduces each answer to titles and unread count, keyed by feed id, for whole-answer
  // comparisons. The map loses the order of the feeds, so that is checked separately at the end of
  // the test.
  const auto feeds_of = [&](std::optional<std::vector<std::string>> ids, int limit) {
    std::map<std::string, std::pair<std::vector<std::string>, int>> answer;
    for (const StoredFeed& feed : stored_feeds(*store, ids, limit)) {
      // Assigning into the map would silently swallow a feed answered twice, so a repeat is caught
      // before the assignment.
      EXPECT_FALSE(answer.count(feed.feed_id)) << feed.feed_id;
      answer[feed.feed_id] = {titles_of(json::parse(feed.items_json)), feed.unread_count};
    }
    return answer;
  };
  using Answer = std::map<std::string, std::pair<std::vector<std::string>, int>>;
  EXPECT_EQ(feeds_of(std::nullopt, 10), Answer{}) << "an empty store";
  EXPECT_EQ(feeds_of(std::vector<std::string>{"f", "f"}, 10), (Answer{{"f", {{}, 0}}}))
      << "nothing stored: no items, named once";

  merge(*store, "f",
        {{"a", "", "f2", "", 2000}, {"b", "", "f3", "", 3000}, {"c", "", "f1", "", 1000}});
  merge(*store, "g", {{"a", "", "g1", "", 1000}});
  // The latest answer keeps the feed's order f2, f3, f1, so index 1 is f3, the newest by date.
  const json f_items = json::parse(latest_items_json(*store, "f"));
  mark_items(*store, "f", {f_items[1]["id"]}, true);  // "f3"
  // Feed h gets a refresh state and no items, to show that a feed counts as stored through its
  // state alone.
  save_feed_state(*store, "h", FeedState{.url = "http://h/", .last_failure = 5});

  // The limit cuts the items, not the count: f shows f3 and f2, while its 2 unread items are f2
  // and f1. With limit 0 below, the count is still 2.
  EXPECT_EQ(feeds_of(std::vector<std::string>{"g", "f", "unknown"}, 2),
            (Answer{{"f", {{"f3", "f2"}, 2}}, {"g", {{"g1"}, 1}}, {"unknown", {{}, 0}}}));
  EXPECT_EQ(feeds_of(std::vector<std::string>{"f"}, 0), (Answer{{"f", {{}, 2}}}));
  // "unknown" was asked for above and is absent here: asking about a feed must not create it.
  EXPECT_EQ(feeds_of(std::nullopt, 100),
            (Answer{{"f", {{"f3", "f2", "f1"}, 2}}, {"g", {{"g1"}, 1}}, {"h", {{}, 0}}}))
      << "every stored feed, also one known only by its refreshes";

  // In the order named, with read marks, ids and the refresh state.
  const std::vector<StoredFeed> named = stored_feeds(*store, std::vector<std::string>{"h", "f"}, 1);
  // ASSERT, because the lines below index into the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].feed_id, "h");
  EXPECT_EQ(named[0].state.last_failure, 5);
  const json newest = json::parse(named[1].items_json);
  EXPECT_EQ(newest[0]["id"], f_items[1]["id"]);
  EXPECT_EQ(newest[0]["read"], true);
}

TEST(StoredItems, ManyFeedsAtOnceLeaveOutTheContent) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  {
    feeds::ItemIds ids;
    FeedMerge merging(*store, "f", kStart);
    feeds::FeedItem item = Fetched{"a", "http://a/1", "Quoted \"title\" ✓"}.item(ids, "f");
    item.content = "<p>A long body</p>";
    item.description = "Short";
    merging.add(item);
    // The result is not needed, but the call is: without finish() the destructor would discard the
    // item.
    merging.finish();
  }
  const json one =
      json::parse(stored_feeds(*store, std::vector<std::string>{"f"}, 10)[0].items_json)[0];
  const json full = json::parse(latest_items_json(*store, "f"))[0];
  EXPECT_EQ(full["content"], "<p>A long body</p>");
  EXPECT_EQ(one["content"], nullptr);
  // The tile's item must equal the full one except for a null content. Comparing the whole object
  // also shows that the content key stays in place and that quotes and non-ASCII text survive.
  json without = full;
  without["content"] = nullptr;
  EXPECT_EQ(one, without);
}

TEST(ReadMarks, MarkAllReadAndUndo) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const json items = merge(*store, "f", {{"a"}, {"b"}, {"c"}});
  // One item is read before "mark all". Its id must be missing from the answer, or the undo would
  // also clear a mark the user had set earlier.
  mark_items(*store, "f", {items[0]["id"]}, true);
  const std::vector<std::string> marked = mark_feed_read(*store, "f");
  // Compared as sets, since no order is promised for the ids.
  EXPECT_EQ(std::set<std::string>(marked.begin(), marked.end()),
            (std::set<std::string>{items[1]["id"], items[2]["id"]}));
  EXPECT_EQ(unread_count(*store, "f"), 0);
  EXPECT_TRUE(mark_feed_read(*store, "f").empty());

  // Undo brings back exactly the marks the action changed.
  EXPECT_EQ(mark_items(*store, "f", marked, false), 2);
  const json after = json::parse(latest_items_json(*store, "f"));
  EXPECT_EQ(after[0]["read"], true);
  EXPECT_EQ(after[1]["read"], false);
  EXPECT_EQ(after[2]["read"], false);
  // Ids of another feed or unknown ids change nothing.
  EXPECT_EQ(mark_items(*store, "other", {items[1]["id"]}, true), 0);
  EXPECT_EQ(mark_items(*store, "f", {"not-an-id"}, true), 0);
}

TEST(ReadMarks, SurviveReopening) {
  TempDir dir;
  std::string id;
  {
    // The scope closes the first connection, so the marks checked afterwards must come from the
    // file and not from memory.
    ItemStorePtr store = open_clean(dir.file());
    id = merge(*store, "f", {{"a"}, {"b"}})[1]["id"];
    mark_items(*store, "f", {id}, true);
  }
  ItemStorePtr store = open_clean(dir.file());
  const json items = json::parse(latest_items_json(*store, "f"));
  EXPECT_EQ(items[1]["id"], id);
  EXPECT_EQ(items[1]["read"], true);
}

// Gives `count` items from number `from` on, the name serving as both guid and title:
// numbered(100, 3) is item-100 to item-102. Overlapping ranges therefore mean the same items
// fetched again. All have the default publication time.
std::vector<Fetched> numbered(int from, int count) {
  std::vector<Fetched> items;
  for (int i = from; i < from + count; ++i) {
    const std::string name = "item-" + std::to_string(i);
    items.push_back({name, "", name});
  }
  return items;
}

TEST(Retention, KeepsTheLatestAnswerAndTheNewest500OthersWhateverTheirAge) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  // 700 items seen once each, a day apart in batches of 100: recent as they
  // are, only 500 besides the latest answer stay.
  for (int batch = 0; batch < 7; ++batch)
    merge(*store, "f", numbered(batch * 100, 100), kStart + batch * kDay);
  // The last batch of 100 is the latest answer. Of the 600 items before it 500 stay, which makes
  // 600 in all.
  EXPECT_EQ(store_size(*store).items, 600);
  const json latest = json::parse(latest_items_json(*store, "f"));
  EXPECT_EQ(latest.front()["title"], "item-600");

  // A feed that brings 300 new items at every fetch, 30 minutes apart.
  for (int fetch = 0; fetch < 20; ++fetch)
    merge(*store, "busy", numbered(10'000 + fetch * 300, 300), kStart + fetch * kDay / 48);
  // store_size counts over all feeds: the 600 of "f", then for "busy" its latest 300 and 500 of
  // the 5700 before them.
  EXPECT_EQ(store_size(*store).items, 600 + 300 + 500);

  // Far later: only the latest answer and the newest 500 others remain.
  merge(*store, "f", numbered(1000, 10), kStart + 200 * kDay);
  // The 600 stored items of "f" all become older ones and are cut to 500, next to the 10 new ones.
  // The 800 of "busy" are untouched, as retention works on the merged feed.
  EXPECT_EQ(store_size(*store).items, 510 + 800);
  EXPECT_EQ(json::parse(latest_items_json(*store, "f")).size(), 10u);
  // Another feed's items are not counted against this one.
  merge(*store, "g", numbered(0, 5), kStart + 200 * kDay);
  EXPECT_EQ(store_size(*store).items, 515 + 800);
}

TEST(Retention, OlderItemsTakeAtMost16MBOfAFeed) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  // Items of 700 KB each, 10 new ones at every fetch.
  const std::string body(700 * 1024, 'x');
  for (int fetch = 0; fetch < 6; ++fetch) {
    std::vector<Fetched> items = numbered(fetch * 10, 10);
    for (Fetched& item : items) item.description = body;
    merge(*store, "f", items, kStart + fetch * kDay);
  }
  // The newest 23 older items fit in 16 MB, the latest 10 besides them.
  EXPECT_EQ(store_size(*store).items, 10 + 23);
  // The marks of "mark all read" are as bounded as the items.
  EXPECT_EQ(mark_feed_read(*store, "f").size(), 10u + 23u);
}

TEST(Retention, FileStaysNearItsLiveSize) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  std::vector<std::string> ids;
  for (int feed = 0; feed < 20; ++feed) {
    ids.push_back("feed-" + std::to_string(feed));
    merge(*store, ids.back(), numbered(0, 200));
  }
  const StoreSize full = store_size(*store);
  keep_only_feeds(*store, {"feed-0"});
  const StoreSize kept = store_size(*store);
  // One feed of 20 stays, so about a twentieth of the content. The bound of a fifth leaves room
  // for fixed pages and part-filled ones, yet fails if freed pages remain in the file.
  EXPECT_EQ(kept.items, 200);
  EXPECT_LT(kept.file_bytes, full.file_bytes / 5);
}

TEST(FeedStates, AreStoredPerFeed) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  EXPECT_EQ(feed_state(*store, "f").url, "");
  // Filled by position in the order of FeedState's members. The times 1, 2 and 3 differ so that
  // columns swapped in writing or reading would show.
  FeedState state{"http://a/", "\"e1\"", "Mon, 01 Jan 2024 00:00:00 GMT", "abc", 1, 2, 3,
                  "http://b/", 60};
  save_feed_state(*store, "f", state);
  const FeedState read = feed_state(*store, "f");
  EXPECT_EQ(read.url, state.url);
  EXPECT_EQ(read.etag, state.etag);
  EXPECT_EQ(read.last_modified, state.last_modified);
  EXPECT_EQ(read.body_hash, state.body_hash);
  EXPECT_EQ(read.last_success, 1);
  EXPECT_EQ(read.last_failure, 2);
  EXPECT_EQ(read.not_before, 3);
  EXPECT_EQ(read.moved_to, state.moved_to);
  EXPECT_EQ(read.ttl_minutes, 60);
  EXPECT_FALSE(feed_state(*store, "g").last_success.has_value());
  // Dropping a feed must take its refresh state along with its items, also when it has a state
  // only, as here.
  keep_only_feeds(*store, {"g"});
  EXPECT_EQ(feed_state(*store, "f").url, "");
}

// --- Opening: migrations and damaged files ---

void run_sql(const fs::path& file, const std::string& sql) {
  // Changes the file through plain SQLite, past the store, to build schemas the store itself would
  // not write. The connection is closed before returning, so no lock of it is left when the store
  // opens the file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(code, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// The schema of each earlier version, as that version created it, with one
// stored item read by the user.
const std::map<int, std::string> kEarlierVersions = {
    {1, R"(PRAGMA auto_vacuum = INCREMENTAL;
           CREATE TABLE items(feed_id TEXT NOT NULL, identity TEXT NOT NULL, id TEXT NOT NULL,
             json TEXT NOT NULL, pub_date INTEGER NOT NULL, read INTEGER NOT NULL DEFAULT 0,
             first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, position INTEGER,
             UNIQUE(feed_id, identity));
           CREATE INDEX items_by_position ON items(feed_id, position);
           CREATE INDEX items_by_date ON items(feed_id, pub_date);
           INSERT INTO items VALUES('f', 'guid:a', '11111111-1111-4111-8111-111111111111',
             '"feedId":"f","title":"Kept","link":"","description":null,"content":null,"author":null,"pubDate":"2024-01-01T00:00:00Z","pubDateRaw":null,"thumbnail":null',
             1704067200000, 1, 1, 1, 0);
           PRAGMA user_version = 1;)"},
};

TEST(Migrations, EveryEarlierVersionOpensWithItsItemsAndReadMarks) {
  // Raising kSchemaVersion fails this check until the schema of the version left behind is added
  // to the map: version 2 needs one entry, version 3 would need two.
  ASSERT_EQ(kEarlierVersions.size(), static_cast<std::size_t>(kSchemaVersion - 1));
  for (const auto& [version, sql] : kEarlierVersions) {
    TempDir dir;
    run_sql(dir.file(), sql);
    ItemStorePtr store = open_clean(dir.file());
    EXPECT_EQ(schema_version(*store), kSchemaVersion) << "from version " << version;
    const json items = json::parse(latest_items_json(*store, "f"));
    ASSERT_EQ(items.size(), 1u) << "from version " << version;
    EXPECT_EQ(items[0]["id"], "11111111-1111-4111-8111-111111111111");
    // The read mark and the id are columns of their own, absent from the row's json text, so both
    // must be joined to it when the answer is built.
    EXPECT_EQ(items[0]["read"], true);
    // The store is fully usable after the migration.
    save_feed_state(*store, "f", FeedState{"http://a/"});
    // The old row has the identity 'guid:a'. Getting its id back for an item with guid "a" shows
    // that item_identity still writes that form; changing the form would orphan every stored item
    // and its mark.
    EXPECT_EQ(merge(*store, "f", {{"a"}}, kStart)[0]["id"], items[0]["id"]);
  }
}

TEST(Opening, ANewFileUsesWalAndTheCurrentSchema) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  EXPECT_EQ(schema_version(*store), kSchemaVersion);
  merge(*store, "f", {{"a"}});
  // Has to be checked while the store is open and after a write: SQLite normally deletes the WAL
  // file when the last connection closes.
  EXPECT_TRUE(fs::exists(dir.path() / "items.sqlite-wal"));
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so the bytes are flushed and the file closed at the end of this
  // statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Finds files by prefix, because the rest of the name is the time of the move.
std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("items.sqlite.unreadable-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(Opening, AnUnreadableFileIsMovedAsideAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* reason;  // part of the notice
  };
  const Case cases[] = {
      {"not a database", [](const fs::path& file) { write_file(file, std::string(5000, 'x')); },
       "not a database"},
      {"truncated",
       [](const fs::path& file) {
         {
           // The inner scope closes the store before the damage is done: closing moves the WAL's
           // content into the main file, so there is something to cut and no journal is left to
           // repair it from.
           ItemStorePtr store = open_item_store(file).store;
           for (int feed = 0; feed < 10; ++feed)
             merge(*store, "f" + std::to_string(feed), numbered(0, 100));
         }
         fs::resize_file(file, fs::file_size(file) / 2);
       },
       ""},
      {"pages overwritten",
       [](const fs::path& file) {
         {
           ItemStorePtr store = open_item_store(file).store;
           for (int feed = 0; feed < 10; ++feed)
             merge(*store, "f" + std::to_string(feed), numbered(0, 100));
         }
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         // Starts at byte 12,288 and overwrites 16,384 bytes, which is pages 4 to 7 at 4096 bytes
         // a page. The header on page 1 stays intact, so the file still looks like a database and
         // the damage must be found deeper in.
         bytes.seekp(4096 * 3);
         bytes << std::string(4096 * 4, '\x55');
       },
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path app_data = dir.path() / "app_data.json";
    // Stands beside the store with known content, to prove below that setting the store aside
    // leaves the subscriptions byte for byte as they were.
    write_file(app_data, R"({"feeds":[{"id":"f"}],"tiles":[]})");
    c.damage(dir.file());
    OpenedStore opened = open_item_store(dir.file());
    EXPECT_NE(opened.notice.find("could not be read"), std::string::npos)
        << c.name << ": " << opened.notice;
    EXPECT_NE(opened.notice.find(c.reason), std::string::npos) << c.name << ": " << opened.notice;
    EXPECT_EQ(set_aside(dir.path()).size(), 1u) << c.name;
    EXPECT_NE(opened.notice.find(set_aside(dir.path())[0].filename().string()), std::string::npos);
    EXPECT_EQ(schema_version(*opened.store), kSchemaVersion) << c.name;
    EXPECT_EQ(merge(*opened.store, "f", {{"a"}}).size(), 1u) << c.name;
    std::ifstream kept(app_data);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
              R"({"feeds":[{"id":"f"}],"tiles":[]})")
        << c.name;
    // The next start finds the fresh file clean.
    opened.store.reset();
    EXPECT_EQ(open_item_store(dir.file()).notice, "") << c.name;
  }
}

TEST(Opening, OnAFirstStartMakesTheDataFolder) {
  TempDir dir;
  // Two folder levels are missing, so creating just the last one would not be enough.
  const fs::path file = dir.path() / "data" / "com.quorvelrss.dev" / kItemStoreFileName;
  OpenedStore opened = open_item_store(file);
  EXPECT_EQ(opened.notice, "");
  EXPECT_EQ(merge(*opened.store, "f", {{"a"}}).size(), 1u);
  opened.store.reset();
  EXPECT_TRUE(fs::exists(file));
}

TEST(Opening, WithoutAFolderToWriteInTheStoreLivesInMemory) {
  TempDir dir;
  // The folder's place is taken by a file: no store can be made there.
  write_file(dir.path() / "not-a-folder", "x");
  // A path below a regular file fails for every user, root included, which permission bits would
  // not ensure.
  OpenedStore opened = open_item_store(dir.path() / "not-a-folder" / kItemStoreFileName);
  EXPECT_NE(opened.notice.find("could not be created"), std::string::npos) << opened.notice;
  EXPECT_EQ(merge(*opened.store, "f", {{"a"}}).size(), 1u);
}

TEST(Opening, AStoreOfANewerProgramIsLeftAsItIs) {
  TempDir dir;
  run_sql(dir.file(), "CREATE TABLE future(x); PRAGMA user_version = 99");
  // The size is taken before opening and compared after closing, so a write at either moment would
  // be noticed if it changed the length.
  const auto size = fs::file_size(dir.file());
  OpenedStore opened = open_item_store(dir.file());
  EXPECT_NE(opened.notice.find("newer version of the program (schema 99)"), std::string::npos)
      << opened.notice;
  EXPECT_NE(opened.notice.find("left as it is"), std::string::npos) << opened.notice;
  EXPECT_FALSE(opened.in_file);
  EXPECT_TRUE(set_aside(dir.path()).empty());
  // This run still works, in memory.
  EXPECT_EQ(merge(*opened.store, "f", {{"a"}}).size(), 1u);
  opened.store.reset();
  EXPECT_EQ(fs::file_size(dir.file()), size);
}

// --- Opening: sound stores that cannot be written now ---

// A store holding feed "f" with items a and b, b read; answers b's id.
std::string store_with_a_read_mark(const fs::path& file) {
  // The store closes on return, so callers get a file with no connection open and can lock it,
  // protect it or put something in its way.
  ItemStorePtr store = open_clean(file);
  const std::string id = merge(*store, "f", {{"a"}, {"b"}})[1]["id"];
  mark_items(*store, "f", {id}, true);
  return id;
}

// Whether the store answers feed "f" with b read under `id`; empty when it does.
std::string read_mark_kept(ItemStore& store, const std::string& id) {
  // The answer is a text and not a bool, so that it can pass through in_child and still say what
  // was found.
  const json items = json::parse(latest_items_json(store, "f"));
  if (items.size() != 2 || items[1]["id"] != id || items[1]["read"] != true)
    return "the stored items and marks are not there: " + items.dump();
  return "";
}

TEST(Opening, AStoreHeldByAnotherProgramIsReadFromACopyAndLeftAsItIs) {
  TempDir dir;
  const std::string id = store_with_a_read_mark(dir.file());
  // Another program holds the write lock past the wait.
  sqlite3* other = nullptr;
  // A second connection in this same process is enough: SQLite's locks work between connections.
  ASSERT_EQ(sqlite3_open(dir.file().c_str(), &other), SQLITE_OK);
  // The file is in WAL mode, where an exclusive transaction blocks other writers and still lets
  // them read, so a copy can be made. The update sets each value to itself: it takes part in the
  // lock without changing content.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE items SET read = read WHERE rowid = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  OpenedStore opened = open_item_store(dir.file());
  EXPECT_NE(opened.notice.find("is in use by another program (database is locked)"),
            std::string::npos)
      << opened.notice;
  EXPECT_NE(opened.notice.find("left as it is"), std::string::npos) << opened.notice;
  EXPECT_FALSE(opened.in_file);
  EXPECT_EQ(read_mark_kept(*opened.store, id), "");
  // The copy takes new marks for this run; the file does not.
  mark_feed_read(*opened.store, "f");
  opened.store.reset();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_TRUE(set_aside(dir.path()).empty());
  ItemStorePtr store = open_clean(dir.file());
  EXPECT_EQ(read_mark_kept(*store, id), "");
  // a is still unread in the file, so the "mark all read" above reached the copy in memory and
  // nothing else.
  EXPECT_EQ(unread_count(*store, "f"), 1);
}

TEST(Opening, ADirectoryInTheWayOfTheJournalLeavesTheStoreAsItIs) {
  TempDir dir;
  const std::string id = store_with_a_read_mark(dir.file());
  // SQLite cannot open its journal where a directory stands. The database itself is sound, so this
  // must not be taken for damage; once the directory is gone, the store opens clean.
  fs::create_directory(dir.path() / "items.sqlite-wal");
  OpenedStore opened = open_item_store(dir.file());
  EXPECT_NE(opened.notice.find("cannot be written"), std::string::npos) << opened.notice;
  EXPECT_FALSE(opened.in_file);
  EXPECT_EQ(read_mark_kept(*opened.store, id), "");
  opened.store.reset();
  EXPECT_TRUE(set_aside(dir.path()).empty());
  fs::remove(dir.path() / "items.sqlite-wal");
  ItemStorePtr store = open_clean(dir.file());
  EXPECT_EQ(read_mark_kept(*store, id), "");
}

// Runs `body` in a child process and answers what it answered, or why the
// child did not answer. Each check that needs another user or a file system
// of its own runs there, so that nothing of it outlives the test.
std::string in_child(const std::function<std::string()>& body) {
  // The pipe is the child's only way back. A gtest failure recorded in the child is lost with it,
  // so `body` has to put what it finds into the text it returns.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string answer;
    // An exception must not leave this block: it would unwind into the child's copy of the test
    // runner, which would then go on running tests.
    try {
      answer = body();
    } catch (const std::exception& error) {
      answer = std::string("threw: ") + error.what();
    }
    const ssize_t ignored = write(pipe_ends[1], answer.data(), answer.size());
    (void)ignored;
    // Ends the child without running destructors of the parent's objects; otherwise its copy of
    // the TempDir would delete the folder the parent still checks.
    _exit(0);
  }
  // The parent gives up its own write end, since read() reports the end only when no writer is
  // left. Keeping it open would make the loop below wait forever.
  close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  // Reads to the end before waiting for the child. The other way round, a child with an answer
  // larger than the pipe's buffer would block in write() while the parent blocked in waitpid().
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child died: " + answer;
  return answer;
}

// Becomes a user who owns nothing here, when running as root: root may
// write any file, whatever its mode.
bool become_nobody() {
  if (geteuid() != 0) return true;
  // The group goes first: after setuid the process no longer has the right to change it. The step
  // cannot be undone, so this belongs in a child process.
  return setgid(65534) == 0 && setuid(65534) == 0;
}

TEST(Opening, AWriteProtectedStoreOrFolderIsReadFromACopyAndLeftAsItIs) {
  struct Case {
    const char* name;
    fs::perms file;
    fs::perms folder;
  };
  using fs::perms;
  const perms read_all = perms::owner_read | perms::group_read | perms::others_read;
  const perms folder_open = read_all | perms::owner_exec | perms::group_exec | perms::others_exec;
  const Case cases[] = {
      {"a write-protected file in a folder open to all", read_all, perms::all},
      {"a file and folder of someone else", read_all | perms::owner_write,
       folder_open | perms::owner_write},
      {"a write-protected folder", read_all | perms::owner_write, folder_open},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string id = store_with_a_read_mark(dir.file());
    const auto size = fs::file_size(dir.file());
    fs::permissions(dir.file(), c.file);
    // mkdtemp makes the folder accessible to its owner alone. Each case therefore also lets others
    // read and enter it, or the child could not reach the file to copy it.
    fs::permissions(dir.path(), c.folder);
    const std::string answer = in_child([&]() -> std::string {
      if (!become_nobody()) return "could not become another user";
      OpenedStore opened = open_item_store(dir.file());
      if (opened.notice.find("cannot be written") == std::string::npos ||
          opened.notice.find("left as it is") == std::string::npos || opened.in_file)
        return "notice: " + opened.notice;
      return read_mark_kept(*opened.store, id);
    });
    EXPECT_EQ(answer, "") << c.name;
    EXPECT_TRUE(set_aside(dir.path()).empty()) << c.name;
    EXPECT_EQ(fs::file_size(dir.file()), size) << c.name;
    // Gives the rights back so that the parent can open the file for writing and confirm that its
    // items and mark are unchanged.
    fs::permissions(dir.path(), perms::owner_all);
    fs::permissions(dir.file(), perms::owner_read | perms::owner_write);
    ItemStorePtr store = open_clean(dir.file());
    EXPECT_EQ(read_mark_kept(*store, id), "") << c.name;
  }
}

// A small file system of the child's own, in a mount namespace of its own;
// false where that is not allowed (not root, or in a container without it).
bool mount_small_file_system(const fs::path& at) {
  // The order matters: first a mount namespace of its own, then private propagation for every
  // mount in it, so that the new mount does not spread back to the host, then the tmpfs. The first
  // step refused ends the chain. The mount disappears with the child.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
}

// Fills the file system holding `dir` to the last byte.
void fill(const fs::path& dir) {
  const int fd = open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  // Whole blocks go quickly until none fits; a partly written block still counts as progress. The
  // loop after it uses up what is left byte by byte.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

TEST(Opening, AFullDiskLeavesTheStoreAsItIsAndNeverAnEmptyOne) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directory(data);
  const std::string answer = in_child([&]() -> std::string {
    if (!mount_small_file_system(data)) return "skip";
    const fs::path file = data / kItemStoreFileName;
    const std::string id = store_with_a_read_mark(file);
    // Measured after the store is closed and before the disk is filled, as the least size the file
    // may have later.
    const auto size = fs::file_size(file);
    fill(data);
    std::string problems;
    {
      OpenedStore opened = open_item_store(file);
      // Where the open still succeeds, the first write fails instead; either
      // way the file keeps what it held.
      if (!opened.in_file && opened.notice.find("left as it is") == std::string::npos)
        problems += "notice: " + opened.notice + "; ";
      if (!opened.in_file) problems += read_mark_kept(*opened.store, id);
      // Either outcome is accepted, a merge in memory or an exception from the full disk. What
      // counts is the file's content afterwards.
      try {
        merge(*opened.store, "f", {{"c"}});
      } catch (const std::exception&) {
      }
    }
    if (!set_aside(data).empty()) problems += "the store was moved aside; ";
    if (fs::file_size(file) < size) problems += "the store shrank; ";
    // Room again: everything is there.
    fs::remove(data / "filler");
    OpenedStore again = open_item_store(file);
    if (!again.notice.empty()) problems += "then: " + again.notice;
    const json items = json::parse(latest_items_json(*again.store, "f"));
    // The last item must still be b with its mark. If any part of the failed merge had been kept,
    // the unread c would stand there instead.
    if (items.empty() || items.back()["read"] != true) problems += "marks lost: " + items.dump();
    return problems;
  });
  // The skip is decided here because GTEST_SKIP in the child would not reach the parent's test
  // result.
  if (answer == "skip") GTEST_SKIP() << "no file system of our own can be mounted here";
  EXPECT_EQ(answer, "");
}

TEST(Opening, AStoreThatCannotBeMadeLeavesNoEmptyFile) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directory(data);
  const std::string answer = in_child([&]() -> std::string {
    if (!mount_small_file_system(data)) return "skip";
    fill(data);
    const fs::path file = data / kItemStoreFileName;
    OpenedStore opened = open_item_store(file);
    std::string problems;
    if (opened.in_file) return "";  // SQLite found room for it after all
    // Unlike the test before, no store existed here. A failed creation must clean up after itself,
    // and the notice speaks of creating, not of writing.
    if (fs::exists(file)) problems += "an empty store was left; ";
    if (opened.notice.find("could not be created") == std::string::npos)
      problems += "notice: " + opened.notice;
    return problems;
  });
  if (answer == "skip") GTEST_SKIP() << "no file system of our own can be mounted here";
  EXPECT_EQ(answer, "");
}

// --- Opening: a store at the current version missing part of its schema ---

TEST(Opening, MissingTablesAndIndexesAreMadeAgain) {
  struct Case {
    const char* sql;
    const char* named;   // in the notice
    bool marks_survive;  // the items table was not touched
  };
  // CREATE TABLE AS copies rows without constraints or indexes, so that case keeps its marks and
  // lacks three indexes. In the last case the index goes first, because SQLite refuses to drop a
  // column an index uses; a table lacking a column is made anew, and its marks go with it.
  const Case cases[] = {
      {"DROP TABLE feeds", "the table feeds", true},
      {"DROP INDEX items_by_date", "the index items_by_date", true},
      {"DROP INDEX items_by_position; DROP INDEX items_by_date",
       "the index items_by_position and the index items_by_date", true},
      {"DROP TABLE items", "the table items", false},
      {"CREATE TABLE old AS SELECT * FROM items; DROP TABLE items; ALTER TABLE old RENAME TO items",
       "the index items_by_identity, the index items_by_position and the index items_by_date",
       true},
      {"DROP INDEX items_by_position; ALTER TABLE items DROP COLUMN position", "the table items",
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string id = store_with_a_read_mark(dir.file());
    run_sql(dir.file(), c.sql);
    {
      OpenedStore opened = open_item_store(dir.file());
      EXPECT_NE(opened.notice.find(std::string("lacked ") + c.named + ", made anew"),
                std::string::npos)
          << c.sql << ": " << opened.notice;
      EXPECT_TRUE(opened.in_file) << c.sql;
      if (c.marks_survive) {
        EXPECT_EQ(read_mark_kept(*opened.store, id), "") << c.sql;
      }
      // Every use of the store works again.
      save_feed_state(*opened.store, "f", FeedState{"http://a/"});
      // The second save finds a row for the feed already there and must replace it, which the
      // remade table has to support as the original did.
      save_feed_state(*opened.store, "f", FeedState{"http://b/"});
      EXPECT_EQ(feed_state(*opened.store, "f").url, "http://b/") << c.sql;
      EXPECT_EQ(merge(*opened.store, "f", {{"a"}, {"b"}, {"c"}}).size(), 3u) << c.sql;
      EXPECT_EQ(json::parse(stored_feed(*opened.store, "f", 10).items_json).size(), 3u) << c.sql;
    }
    // Once repaired, the store opens clean.
    EXPECT_EQ(open_item_store(dir.file()).notice, "") << c.sql;
  }
}

// --- Answers: bounded whatever the feed holds ---

TEST(Answers, EachStoredTextIsCutToAMegabyteOfJsonAtACharacter) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  struct Case {
    const char* name;
    std::string text;
  };
  // In JSON a control character takes 6 bytes, so 45 MB of them would become 270 MB; 174,762 of
  // them fit, taking 1,048,572 bytes. The pair of letter and quote takes 3 bytes, as the quote is
  // escaped.
  const Case cases[] = {
      {"control characters, six bytes each in JSON", std::string(45 << 20, '\x01')},
      {"two-byte characters",
       [] {
         std::string text;
         for (int i = 0; i < (3 << 20) / 2; ++i) text += "\xC3\xA9";
         return text;
       }()},
      {"quotes and letters",
       [] {
         std::string text;
         for (int i = 0; i < (1 << 20); ++i) text += "a\"";
         return text;
       }()},
  };
  for (const Case& c : cases) {
    Fetched item{"g", "", "t"};
    item.description = c.text;
    const json answer = merge(*store, c.name, {item});
    const std::string kept = answer[0]["description"];
    EXPECT_TRUE(c.text.starts_with(kept)) << c.name;
    // dump() adds the two enclosing quotes, hence + 2. The lower bound of the next check allows
    // for an escape that no longer fits: up to 5 bytes may stay unused, and the cut may not waste
    // more than that.
    EXPECT_LE(json(kept).dump().size(), kMaxStoredTextBytes + 2) << c.name;
    EXPECT_GT(json(kept).dump().size(), kMaxStoredTextBytes - 8) << c.name;
    EXPECT_EQ(json::parse(latest_items_json(*store, c.name))[0]["description"], kept) << c.name;
  }
  // A short text is kept whole.
  Fetched small{"g", "", "t"};
  small.description = std::string(1000, '\x01');
  EXPECT_EQ(merge(*store, "small", {small})[0]["description"], small.description);
}

// Items whose description takes about 1 MB of JSON.
std::vector<Fetched> heavy(int from, int count) {
  std::vector<Fetched> items = numbered(from, count);
  // 1,000,000 bytes stay below the 1,048,576 allowed for one text, so these items are stored uncut
  // and just their number meets the answer's bound.
  for (Fetched& item : items) item.description = std::string(1000 * 1000, 'x');
  return items;
}

TEST(Answers, HoldTheFirstItemsThatFitIn16MB) {
  TempDir dir;
  ItemStorePtr store = open_clean(dir.file());
  const std::string merged = [&] {
    feeds::ItemIds ids;
    FeedMerge merge(*store, "f", kStart);
    for (const Fetched& one : heavy(0, 40)) {
      feeds::FeedItem item = one.item(ids, "f");
      merge.add(item);
    }
    return merge.finish();
  }();
  EXPECT_LE(merged.size(), kMaxAnswerBytes);
  const json items = json::parse(merged);
  // 16 items take a little over 16,000,000 bytes, within 16,777,216; a 17th would pass 17,000,000.
  // So item-0 to item-15 remain of the 40 offered.
  EXPECT_EQ(items.size(), 16u);
  EXPECT_EQ(items.back()["title"], "item-15");
  // What is not answered is not stored either: the feed's list ends there.
  EXPECT_EQ(store_size(*store).items, 16);
  EXPECT_EQ(latest_items_json(*store, "f"), merged);

  // A tile's answer and the start's answer for many feeds keep to it too.
  EXPECT_EQ(json::parse(stored_feed(*store, "f", 10, 5'500'000).items_json).size(), 5u);
  for (const char* feed : {"g", "h"}) merge(*store, feed, heavy(0, 12));
  std::size_t total = 0, shown = 0;
  for (const StoredFeed& feed : stored_feeds(*store, std::nullopt, 10)) {
    total += feed.items_json.size();
    shown += json::parse(feed.items_json).size();
  }
  EXPECT_LE(total, kMaxAnswerBytes);
  // The feeds share one budget: the first shows its 10 items, the second the 6 that still fit, the
  // third none. The sum is 16 in whatever order the feeds come.
  EXPECT_EQ(shown, 16u);
}

// A process killed at any moment of a merge leaves a store that opens clean
// and holds one whole answer per feed: the one before or the one being made.
TEST(Crash, KillDuringMergesLeavesAConsistentStore) {
  TempDir dir;
  // Rounds share one folder, so from the second on the child is killed while working on a store
  // that has already been through a kill.
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ItemStorePtr store = open_item_store(dir.file()).store;
      // Runs until killed. Each merge starts one number later, so two answers of the same feed
      // differ by three in their start and share 297 items, and a mix of both would show as a
      // break in the numbering.
      for (int n = 0;; ++n)
        merge(*store, "f" + std::to_string(n % 3), numbered(n, 300), kStart + n);
    }
    // Waits 150, 220, 290, 360 and 430 ms, so that the kills fall at different moments of the
    // work.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 70 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Opened inside the loop and so closed before the next fork: an SQLite connection must not be
    // carried into a child process.
    OpenedStore opened = open_item_store(dir.file());
    ASSERT_EQ(opened.notice, "") << "round " << round;
    for (const char* feed : {"f0", "f1", "f2"}) {
      const json items = json::parse(latest_items_json(*opened.store, feed));
      // The kill may come before a feed's first merge was committed, and no items is then a
      // consistent state too.
      if (items.empty()) continue;
      // One whole answer: 300 items numbered on from one start.
      ASSERT_EQ(items.size(), 300u) << feed;
      // Skips the five characters of "item-" to get the number the answer starts from; every later
      // title must count on from it without a gap.
      const int first = std::stoi(std::string(items[0]["title"]).substr(5));
      for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i]["title"], "item-" + std::to_string(first + static_cast<int>(i)));
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::items
