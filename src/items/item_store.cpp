#include "items/item_store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "common/utf8.hpp"
#include "feeds/dates.hpp"

namespace quorvel::items {

namespace fs = std::filesystem;

namespace {

// Each entry takes the schema from the version before it to the next; a
// store at version N runs the entries from N on. Entries never change once
// released: a new shape is a new entry.
constexpr const char* kMigrations[kSchemaVersion] = {
    // 1: items with their first-seen id and read mark.
    R"(CREATE TABLE items(
         feed_id TEXT NOT NULL,
         identity TEXT NOT NULL,
         id TEXT NOT NULL,
         json TEXT NOT NULL,
         pub_date INTEGER NOT NULL,
         read INTEGER NOT NULL DEFAULT 0,
         first_seen INTEGER NOT NULL,
         last_seen INTEGER NOT NULL,
         position INTEGER,
         UNIQUE(feed_id, identity));
       CREATE INDEX items_by_position ON items(feed_id, position);
       CREATE INDEX items_by_date ON items(feed_id, pub_date);)",
    // 2: what each feed's refreshes remember.
    R"(CREATE TABLE feeds(
         feed_id TEXT PRIMARY KEY,
         url TEXT NOT NULL DEFAULT '',
         etag TEXT NOT NULL DEFAULT '',
         last_modified TEXT NOT NULL DEFAULT '',
         body_hash TEXT NOT NULL DEFAULT '',
         last_success INTEGER,
         last_failure INTEGER,
         not_before INTEGER,
         moved_to TEXT NOT NULL DEFAULT '',
         ttl_minutes INTEGER))",
};

// The stored `json` of an item is its JSON object without the "id" and
// "read" members, which the store owns: `{"id":"<36>",` and `,"read":false}`
// are cut from what append_feed_item_json writes.
constexpr std::size_t kIdPrefixLength = 7 + 36 + 2;
constexpr std::string_view kUnreadSuffix = R"(,"read":false})";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string error_text(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error_text(db);
    sqlite3_free(message);
    throw StoreError(text);
  }
}

// One prepared statement with its parameters bound by position from 1.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      throw StoreError(error_text(db));
    }
    statement_.reset(raw);
  }
  Statement& bind(int index, std::string_view text) {
    check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
  }
  Statement& bind(int index, std::optional<std::int64_t> value) {
    if (value) return bind(index, *value);
    check(sqlite3_bind_null(statement_.get(), index));
    return *this;
  }
  // True while a row is there to read.
  bool step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw StoreError(error_text(db_));
  }
  void run() {
    while (step()) {
    }
  }
  void reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
  }
  std::string_view text(int column) {
    const auto* data = sqlite3_column_text(statement_.get(), column);
    return data ? std::string_view(
                      reinterpret_cast<const char*>(data),
                      static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
                : std::string_view();
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(statement_.get(), column); }
  std::optional<std::int64_t> optional_integer(int column) {
    if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }

 private:
  void check(int code) {
    if (code != SQLITE_OK) throw StoreError(error_text(db_));
  }
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

std::int64_t single_integer(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  const std::int64_t value = statement.step() ? statement.integer(0) : 0;
  statement.run();
  return value;
}

void check_integrity(sqlite3* db) {
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.step()) throw StoreError("the integrity check gave no answer");
  const std::string verdict(check.text(0));
  if (verdict != "ok") throw StoreError("the integrity check found: " + verdict);
}

void migrate(sqlite3* db) {
  const std::int64_t version = single_integer(db, "PRAGMA user_version");
  if (version > kSchemaVersion) {
    throw StoreError("it was written by a newer version of the program (schema " +
                     std::to_string(version) + ")");
  }
  if (version == kSchemaVersion) return;
  exec(db, "BEGIN IMMEDIATE");
  try {
    for (std::int64_t step = version; step < kSchemaVersion; ++step) exec(db, kMigrations[step]);
    exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

Database open_checked(const std::string& name) {
  sqlite3* raw = nullptr;
  const int code =
      sqlite3_open_v2(name.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db(raw);
  if (code != SQLITE_OK) throw StoreError(error_text(raw));
  sqlite3_extended_result_codes(db.get(), 1);
  exec(db.get(), "PRAGMA busy_timeout = 5000");
  // Takes effect only on a file still empty, before the journal mode writes
  // its first page: freed pages can then be given back by incremental_vacuum.
  exec(db.get(), "PRAGMA auto_vacuum = INCREMENTAL");
  check_integrity(db.get());
  {
    Statement journal(db.get(), "PRAGMA journal_mode = WAL");
    if (name != ":memory:" && (!journal.step() || journal.text(0) != "wal")) {
      throw StoreError("the WAL journal could not be turned on");
    }
  }
  // With WAL, NORMAL loses no committed data when the program dies; only a
  // power cut can take the last transactions back.
  exec(db.get(), "PRAGMA synchronous = NORMAL");
  // SQLite's page cache would otherwise grow with the file to its default of
  // 2 MB and stay: 512 KiB holds the tree's inner pages and a refresh's rows
  // (measured, 100 refresh rounds of 20 feeds: SQLite's heap stays at 0.6 MiB
  // where it grew from 1.1 to 2.2 MiB, at the same merge and read times).
  exec(db.get(), "PRAGMA cache_size = -512");
  migrate(db.get());
  return db;
}

std::string utc_stamp(Millis now) {
  const std::time_t seconds = static_cast<std::time_t>(now / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Moves the file and its WAL and shared-memory companions out of the way;
// answers the name the database went to.
fs::path move_aside(const fs::path& file, Millis now) {
  const fs::path target = fs::path(file.string() + ".unreadable-" + utc_stamp(now));
  std::error_code ignored;
  fs::rename(file, target, ignored);
  for (const char* companion : {"-wal", "-shm"}) {
    const fs::path path(file.string() + companion);
    if (fs::exists(path, ignored)) fs::rename(path, fs::path(target.string() + companion), ignored);
  }
  return target;
}

}  // namespace

class ItemStore {
 public:
  explicit ItemStore(Database db) : db_(std::move(db)) {}
  sqlite3* db() { return db_.get(); }
  std::mutex& mutex() { return mutex_; }

 private:
  Database db_;
  std::mutex mutex_;  // one writer at a time; transactions never interleave
};

void ItemStoreCloser::operator()(ItemStore* store) const { delete store; }

Millis now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

OpenedStore open_item_store(const fs::path& file, Millis now) {
  std::string first_failure;
  // On a first start the data folder may not be there yet: the document
  // makes it only at its first save.
  if (file != ":memory:" && file.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made fails the open below
    fs::create_directories(file.parent_path(), ignored);
  }
  try {
    return {ItemStorePtr(new ItemStore(open_checked(file.string()))), {}};
  } catch (const StoreError& error) {
    first_failure = error.what();
  }
  std::error_code ignored;
  if (fs::exists(file, ignored)) {
    const fs::path aside = move_aside(file, now);
    try {
      return {ItemStorePtr(new ItemStore(open_checked(file.string()))),
              "The item store " + file.string() + " could not be read (" + first_failure +
                  "); it was moved aside as " + aside.filename().string() +
                  " and a new one was started. Feeds and tiles are untouched; read marks "
                  "and stored items start afresh."};
    } catch (const StoreError& error) {
      first_failure = error.what();
    }
  }
  return {ItemStorePtr(new ItemStore(open_checked(":memory:"))),
          "The item store " + file.string() + " could not be created (" + first_failure +
              "); stored items and read marks are kept only until the program ends."};
}

std::string item_identity(const feeds::FeedItem& item) {
  if (item.source_id && !item.source_id->empty()) return "guid:" + std::string(*item.source_id);
  if (!item.link.empty()) return "link:" + std::string(item.link);
  std::string date;
  if (const auto* text = std::get_if<std::string_view>(&item.pub_date_raw)) {
    date = *text;
  } else if (const auto* raw = std::get_if<feeds::DateTime>(&item.pub_date_raw)) {
    date = feeds::format_with_offset(*raw);
  }
  return "title:" + std::string(item.title) + "\n" + date;
}

struct FeedMerge::State {
  ItemStore& store;
  std::unique_lock<std::mutex> lock;
  std::string feed_id;
  Millis now;
  Statement upsert;
  Statement first_seen;
  std::set<std::string> identities;  // of this answer, to part repeated items
  std::string json = "[";
  std::string item_json;
  std::int64_t position = 0;
  bool committed = false;

  State(ItemStore& store, std::string feed_id, Millis now)
      : store(store),
        lock(store.mutex()),
        feed_id(std::move(feed_id)),
        now(now),
        upsert(store.db(),
               "INSERT INTO items(feed_id, identity, id, json, pub_date, read, first_seen, "
               "last_seen, position) VALUES(?1, ?2, ?3, ?4, ?5, 0, ?6, ?6, ?7) "
               "ON CONFLICT(feed_id, identity) DO UPDATE SET json = excluded.json, "
               "pub_date = excluded.pub_date, last_seen = excluded.last_seen, "
               "position = excluded.position RETURNING id, read"),
        first_seen(store.db(),
                   "SELECT first_seen FROM items WHERE feed_id = ?1 AND identity = ?2") {}
};

FeedMerge::FeedMerge(ItemStore& store, std::string feed_id, Millis now)
    : state_(std::make_unique<State>(store, std::move(feed_id), now)) {
  exec(store.db(), "BEGIN IMMEDIATE");
  try {
    Statement(store.db(),
              "UPDATE items SET position = NULL WHERE feed_id = ?1 AND position IS NOT NULL")
        .bind(1, state_->feed_id)
        .run();
  } catch (...) {
    sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

FeedMerge::~FeedMerge() {
  if (!state_->committed) sqlite3_exec(state_->store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void FeedMerge::add(feeds::FeedItem& item) {
  State& s = *state_;
  std::string identity = item_identity(item);
  // A feed that repeats an item (same guid twice) gets two stored items, so
  // every entry of one answer has an id of its own.
  if (!s.identities.insert(identity).second) {
    for (int copy = 2;; ++copy) {
      std::string numbered = identity + "\n#" + std::to_string(copy);
      if (s.identities.insert(numbered).second) {
        identity = std::move(numbered);
        break;
      }
    }
  }
  if (!item.dated) {
    // An item without a date is dated by when the store first saw it, so that
    // it keeps its place from one fetch to the next.
    Millis seen = s.now;
    s.first_seen.reset();
    s.first_seen.bind(1, s.feed_id).bind(2, identity);
    if (s.first_seen.step()) seen = s.first_seen.integer(0);
    s.first_seen.reset();
    const Millis seconds = seen >= 0 ? seen / 1000 : (seen - 999) / 1000;
    item.pub_date = {seconds, static_cast<std::uint32_t>(seen - seconds * 1000) * 1'000'000, 0};
  }
  item.read = false;
  s.item_json.clear();
  feeds::append_feed_item_json(s.item_json, item);
  s.item_json = repair_utf8(std::move(s.item_json));
  const std::string_view body =
      std::string_view(s.item_json)
          .substr(kIdPrefixLength, s.item_json.size() - kIdPrefixLength - kUnreadSuffix.size());
  const Millis pub_date =
      item.pub_date.unix_seconds * 1000 + static_cast<Millis>(item.pub_date.nanos / 1'000'000);
  s.upsert.reset();
  s.upsert.bind(1, s.feed_id)
      .bind(2, identity)
      .bind(3, std::string_view(item.id.data(), item.id.size()))
      .bind(4, body)
      .bind(5, pub_date)
      .bind(6, s.now)
      .bind(7, s.position++);
  if (!s.upsert.step()) throw StoreError("the item was not stored");
  const std::string id(s.upsert.text(0));
  if (id.size() == item.id.size()) std::copy(id.begin(), id.end(), item.id.begin());
  item.read = s.upsert.integer(1) != 0;
  s.upsert.run();
  if (s.json.size() > 1) s.json += ',';
  s.json += R"({"id":")";
  s.json += id;
  s.json += R"(",)";
  s.json += body;
  s.json += item.read ? R"(,"read":true})" : R"(,"read":false})";
}

std::string FeedMerge::finish() {
  State& s = *state_;
  sqlite3* db = s.store.db();
  Statement retention(
      db,
      "DELETE FROM items WHERE feed_id = ?1 AND position IS NULL AND last_seen < ?2 AND rowid NOT "
      "IN (SELECT rowid FROM items WHERE feed_id = ?1 AND position IS NULL ORDER BY last_seen "
      "DESC, pub_date DESC LIMIT ?3)");
  retention.bind(1, s.feed_id).bind(2, s.now - kKeepMillis).bind(3, std::int64_t{kKeepNewestItems});
  retention.run();
  const bool dropped = sqlite3_changes(db) > 0;
  exec(db, "COMMIT");
  s.committed = true;
  // Give the pages of dropped items back, so the file stays near its live size.
  if (dropped) sqlite3_exec(db, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
  s.json += ']';
  return std::move(s.json);
}

namespace {

std::string items_json(Statement& rows) {
  std::string json = "[";
  while (rows.step()) {
    if (json.size() > 1) json += ',';
    json += R"({"id":")";
    json += rows.text(0);
    json += R"(",)";
    json += rows.text(1);
    json += rows.integer(2) != 0 ? R"(,"read":true})" : R"(,"read":false})";
  }
  return json + "]";
}

}  // namespace

std::string latest_items_json(ItemStore& store, std::string_view feed_id) {
  std::lock_guard lock(store.mutex());
  Statement rows(store.db(),
                 "SELECT id, json, read FROM items WHERE feed_id = ?1 AND position IS NOT NULL "
                 "ORDER BY position");
  rows.bind(1, feed_id);
  return items_json(rows);
}

int unread_count(ItemStore& store, std::string_view feed_id) {
  std::lock_guard lock(store.mutex());
  Statement count(store.db(),
                  "SELECT count(*) FROM items WHERE feed_id = ?1 AND position IS NOT NULL AND "
                  "read = 0");
  count.bind(1, feed_id);
  return count.step() ? static_cast<int>(count.integer(0)) : 0;
}

int mark_items(ItemStore& store, std::string_view feed_id, const std::vector<std::string>& ids,
               bool read) {
  std::lock_guard lock(store.mutex());
  exec(store.db(), "BEGIN IMMEDIATE");
  int changed = 0;
  try {
    Statement mark(store.db(),
                   "UPDATE items SET read = ?3 WHERE feed_id = ?1 AND id = ?2 AND read != ?3");
    for (const std::string& id : ids) {
      mark.reset();
      mark.bind(1, feed_id).bind(2, id).bind(3, std::int64_t{read ? 1 : 0}).run();
      changed += sqlite3_changes(store.db());
    }
    exec(store.db(), "COMMIT");
  } catch (...) {
    sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return changed;
}

std::vector<std::string> mark_feed_read(ItemStore& store, std::string_view feed_id) {
  std::lock_guard lock(store.mutex());
  Statement mark(store.db(),
                 "UPDATE items SET read = 1 WHERE feed_id = ?1 AND read = 0 RETURNING id");
  mark.bind(1, feed_id);
  std::vector<std::string> ids;
  while (mark.step()) ids.emplace_back(mark.text(0));
  return ids;
}

void keep_only_feeds(ItemStore& store, const std::vector<std::string>& feed_ids) {
  std::lock_guard lock(store.mutex());
  sqlite3* db = store.db();
  exec(db, "BEGIN IMMEDIATE");
  try {
    exec(db, "CREATE TEMP TABLE IF NOT EXISTS kept(feed_id TEXT PRIMARY KEY)");
    exec(db, "DELETE FROM kept");
    Statement keep(db, "INSERT OR IGNORE INTO kept VALUES(?1)");
    for (const std::string& id : feed_ids) {
      keep.reset();
      keep.bind(1, id).run();
    }
    exec(db, "DELETE FROM items WHERE feed_id NOT IN (SELECT feed_id FROM kept)");
    const bool dropped = sqlite3_changes(db) > 0;
    exec(db, "DELETE FROM feeds WHERE feed_id NOT IN (SELECT feed_id FROM kept)");
    exec(db, "COMMIT");
    if (dropped) exec(db, "PRAGMA incremental_vacuum");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

namespace {

constexpr const char* kFeedStateSql =
    "SELECT url, etag, last_modified, body_hash, last_success, last_failure, not_before, "
    "moved_to, ttl_minutes FROM feeds WHERE feed_id = ?1";

// The state kFeedStateSql reads for the feed bound to it.
FeedState read_feed_state(Statement& row) {
  FeedState state;
  if (!row.step()) return state;
  state.url = row.text(0);
  state.etag = row.text(1);
  state.last_modified = row.text(2);
  state.body_hash = row.text(3);
  state.last_success = row.optional_integer(4);
  state.last_failure = row.optional_integer(5);
  state.not_before = row.optional_integer(6);
  state.moved_to = row.text(7);
  state.ttl_minutes = row.optional_integer(8);
  row.run();
  return state;
}

}  // namespace

FeedState feed_state(ItemStore& store, std::string_view feed_id) {
  std::lock_guard lock(store.mutex());
  Statement row(store.db(), kFeedStateSql);
  row.bind(1, feed_id);
  return read_feed_state(row);
}

std::vector<StoredFeed> stored_feeds(ItemStore& store,
                                     const std::optional<std::vector<std::string>>& feed_ids,
                                     int limit) {
  std::lock_guard lock(store.mutex());
  sqlite3* db = store.db();
  std::vector<StoredFeed> feeds;
  std::set<std::string, std::less<>> named;
  if (feed_ids) {
    for (const std::string& id : *feed_ids) {
      if (named.insert(id).second) feeds.push_back({id, "", 0, {}});
    }
  } else {
    Statement all(db,
                  "SELECT feed_id FROM items WHERE position IS NOT NULL UNION SELECT feed_id FROM "
                  "feeds ORDER BY feed_id");
    while (all.step()) feeds.push_back({std::string(all.text(0)), "", 0, {}});
  }
  // The item's members with `content` set to null: a tile never shows it,
  // and it is most of a stored item.
  Statement items(db,
                  "SELECT id, substr(object, 2, length(object) - 2), read FROM (SELECT id, read, "
                  "pub_date, position, json_set('{' || json || '}', '$.content', NULL) AS object "
                  "FROM (SELECT id, read, pub_date, position, json FROM items WHERE feed_id = ?1 "
                  "AND position IS NOT NULL ORDER BY pub_date DESC, position LIMIT ?2)) ORDER BY "
                  "pub_date DESC, position");
  Statement unread(db,
                   "SELECT count(*) FROM items WHERE feed_id = ?1 AND position IS NOT NULL AND "
                   "read = 0");
  Statement state(db, kFeedStateSql);
  for (StoredFeed& feed : feeds) {
    items.reset();
    items.bind(1, feed.feed_id).bind(2, std::int64_t{limit});
    feed.items_json = items_json(items);
    unread.reset();
    unread.bind(1, feed.feed_id);
    feed.unread_count = unread.step() ? static_cast<int>(unread.integer(0)) : 0;
    unread.run();
    state.reset();
    state.bind(1, feed.feed_id);
    feed.state = read_feed_state(state);
  }
  return feeds;
}

StoredFeed stored_feed(ItemStore& store, const std::string& feed_id, int limit) {
  return std::move(stored_feeds(store, std::vector<std::string>{feed_id}, limit).front());
}

namespace {

Json date_or_null(const std::optional<Millis>& millis) {
  if (!millis) return nullptr;
  const feeds::DateTime date{*millis / 1000, static_cast<std::uint32_t>(*millis % 1000) * 1'000'000,
                             0};
  return feeds::format_utc(date);
}

}  // namespace

Json feed_status_json(const FeedState& state, int unread_count) {
  return Json{{"unreadCount", unread_count},
              {"lastSuccess", date_or_null(state.last_success)},
              {"lastFailure", date_or_null(state.last_failure)},
              {"movedTo", state.moved_to.empty() ? Json(nullptr) : Json(state.moved_to)}};
}

std::string stored_feed_json(const StoredFeed& feed) {
  // The status object's members follow the items inside one object.
  return R"({"items":)" + feed.items_json + "," +
         feed_status_json(feed.state, feed.unread_count).dump().substr(1);
}

void save_feed_state(ItemStore& store, std::string_view feed_id, const FeedState& state) {
  std::lock_guard lock(store.mutex());
  Statement save(store.db(),
                 "INSERT OR REPLACE INTO feeds(feed_id, url, etag, last_modified, body_hash, "
                 "last_success, last_failure, not_before, moved_to, ttl_minutes) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  save.bind(1, feed_id)
      .bind(2, state.url)
      .bind(3, state.etag)
      .bind(4, state.last_modified)
      .bind(5, state.body_hash)
      .bind(6, state.last_success)
      .bind(7, state.last_failure)
      .bind(8, state.not_before)
      .bind(9, state.moved_to)
      .bind(10, state.ttl_minutes);
  save.run();
}

StoreSize store_size(ItemStore& store) {
  std::lock_guard lock(store.mutex());
  StoreSize size;
  size.items = single_integer(store.db(), "SELECT count(*) FROM items");
  size.file_bytes = single_integer(store.db(), "PRAGMA page_count") *
                    single_integer(store.db(), "PRAGMA page_size");
  return size;
}

int schema_version(ItemStore& store) {
  std::lock_guard lock(store.mutex());
  return static_cast<int>(single_integer(store.db(), "PRAGMA user_version"));
}

}  // namespace quorvel::items
