#include "items/item_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

// A failure of SQLite, with its result code and the operating system's errno
// of the step that failed: together they tell damage from a passing trouble.
struct StoreError : std::runtime_error {
  StoreError(const std::string& text, int code = SQLITE_ERROR, int system_errno = 0)
      : std::runtime_error(text), code(code), system_errno(system_errno) {}
  int code;  // extended result code
  int system_errno;
};

std::string error_text(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

[[noreturn]] void fail(sqlite3* db) {
  if (!db) throw StoreError(error_text(db), SQLITE_NOMEM);
  throw StoreError(error_text(db), sqlite3_extended_errcode(db), sqlite3_system_errno(db));
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error_text(db);
    sqlite3_free(message);
    throw StoreError(text, sqlite3_extended_errcode(db), sqlite3_system_errno(db));
  }
}

// One prepared statement with its parameters bound by position from 1.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      fail(db);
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
    fail(db_);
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
    if (code != SQLITE_OK) fail(db_);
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

// Not a result code of SQLite's: the store's schema is newer than this program's.
constexpr int kNewerSchema = -1;

void check_integrity(sqlite3* db) {
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.step()) throw StoreError("the integrity check gave no answer", SQLITE_CORRUPT);
  const std::string verdict(check.text(0));
  if (verdict != "ok") throw StoreError("the integrity check found: " + verdict, SQLITE_CORRUPT);
}

void migrate(sqlite3* db) {
  const std::int64_t version = single_integer(db, "PRAGMA user_version");
  if (version > kSchemaVersion) {
    throw StoreError("schema " + std::to_string(version), kNewerSchema);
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

// The tables and indexes the program's statements need, as the migrations
// leave them. A store at the current version may still lack one (dropped by
// hand, or by a tool); each is checked and made again when missing.
struct TableShape {
  const char* name;
  const char* create;
  std::vector<std::string> columns;
};
const TableShape kTables[] = {
    {"items",
     "CREATE TABLE items(feed_id TEXT NOT NULL, identity TEXT NOT NULL, id TEXT NOT NULL, json "
     "TEXT NOT NULL, pub_date INTEGER NOT NULL, read INTEGER NOT NULL DEFAULT 0, first_seen "
     "INTEGER NOT NULL, last_seen INTEGER NOT NULL, position INTEGER, UNIQUE(feed_id, identity))",
     {"feed_id", "identity", "id", "json", "pub_date", "read", "first_seen", "last_seen",
      "position"}},
    {"feeds",
     "CREATE TABLE feeds(feed_id TEXT PRIMARY KEY, url TEXT NOT NULL DEFAULT '', etag TEXT NOT "
     "NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '', body_hash TEXT NOT NULL DEFAULT "
     "'', last_success INTEGER, last_failure INTEGER, not_before INTEGER, moved_to TEXT NOT NULL "
     "DEFAULT '', ttl_minutes INTEGER)",
     {"feed_id", "url", "etag", "last_modified", "body_hash", "last_success", "last_failure",
      "not_before", "moved_to", "ttl_minutes"}},
};
struct IndexShape {
  const char* table;
  const char* name;
  std::vector<std::string> columns;
  bool unique;
  const char* create;
  const char* before_create;  // what must go first for a unique index: the repeated rows
};
const IndexShape kIndexes[] = {
    {"items",
     "items_by_identity",
     {"feed_id", "identity"},
     true,
     "CREATE UNIQUE INDEX IF NOT EXISTS items_by_identity ON items(feed_id, identity)",
     "DELETE FROM items WHERE rowid NOT IN (SELECT min(rowid) FROM items GROUP BY feed_id, "
     "identity)"},
    {"items",
     "items_by_position",
     {"feed_id", "position"},
     false,
     "CREATE INDEX IF NOT EXISTS items_by_position ON items(feed_id, position)",
     nullptr},
    {"items",
     "items_by_date",
     {"feed_id", "pub_date"},
     false,
     "CREATE INDEX IF NOT EXISTS items_by_date ON items(feed_id, pub_date)",
     nullptr},
    {"feeds",
     "feeds_by_id",
     {"feed_id"},
     true,
     "CREATE UNIQUE INDEX IF NOT EXISTS feeds_by_id ON feeds(feed_id)",
     "DELETE FROM feeds WHERE rowid NOT IN (SELECT max(rowid) FROM feeds GROUP BY feed_id)"},
};

std::vector<std::string> names_of(sqlite3* db, const std::string& sql, int column) {
  Statement rows(db, sql);
  std::vector<std::string> names;
  while (rows.step()) names.emplace_back(rows.text(column));
  return names;
}

bool has_index(sqlite3* db, const IndexShape& shape) {
  Statement list(db, std::string("PRAGMA index_list(") + shape.table + ")");
  while (list.step()) {
    if (shape.unique && list.integer(2) == 0) continue;
    const std::string name(list.text(1));
    if (names_of(db, "PRAGMA index_info(\"" + name + "\")", 2) == shape.columns) return true;
  }
  return false;
}

// Makes every missing table and index again, and a table whose columns are
// not all there anew; answers what was made, in words.
std::vector<std::string> repair_schema(sqlite3* db) {
  std::vector<std::string> missing_tables, broken_tables, missing_indexes;
  for (const TableShape& table : kTables) {
    const auto columns = names_of(db, std::string("PRAGMA table_info(") + table.name + ")", 1);
    if (columns.empty()) {
      missing_tables.push_back(table.name);
      continue;
    }
    const std::set<std::string> present(columns.begin(), columns.end());
    for (const std::string& column : table.columns) {
      if (!present.contains(column)) {
        broken_tables.push_back(table.name);
        break;
      }
    }
  }
  const auto remade = [&](const char* table) {
    const auto in = [table](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), table) != names.end();
    };
    return in(missing_tables) || in(broken_tables);
  };
  for (const IndexShape& index : kIndexes) {
    if (remade(index.table) || !has_index(db, index)) missing_indexes.push_back(index.name);
  }
  if (missing_tables.empty() && broken_tables.empty() && missing_indexes.empty()) return {};

  std::vector<std::string> repaired;
  exec(db, "BEGIN IMMEDIATE");
  try {
    for (const TableShape& table : kTables) {
      const bool broken =
          std::find(broken_tables.begin(), broken_tables.end(), table.name) != broken_tables.end();
      if (broken) exec(db, (std::string("DROP TABLE ") + table.name).c_str());
      if (broken || remade(table.name)) {
        exec(db, table.create);
        repaired.push_back(std::string("the table ") + table.name);
      }
    }
    for (const IndexShape& index : kIndexes) {
      if (std::find(missing_indexes.begin(), missing_indexes.end(), index.name) ==
          missing_indexes.end())
        continue;
      // A table made just now has its unique index from its own definition,
      // and its other indexes count as part of it.
      if (remade(index.table)) {
        if (!index.unique) exec(db, index.create);
        continue;
      }
      if (index.before_create) exec(db, index.before_create);
      exec(db, index.create);
      repaired.push_back(std::string("the index ") + index.name);
    }
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return repaired;
}

// A connection with the program's settings; fails with SQLite's reason.
Database open_connection(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db(raw);
  if (code != SQLITE_OK) {
    if (!raw) throw StoreError(sqlite3_errstr(code), code);
    fail(raw);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // Another program's write is waited for this long before the store counts as in use.
  exec(db.get(), "PRAGMA busy_timeout = 5000");
  return db;
}

void tune(sqlite3* db) {
  // With WAL, NORMAL loses no committed data when the program dies; only a
  // power cut can take the last transactions back.
  exec(db, "PRAGMA synchronous = NORMAL");
  // SQLite's page cache would otherwise grow with the file to its default of
  // 2 MB and stay: 512 KiB holds the tree's inner pages and a refresh's rows
  // (measured, 100 refresh rounds of 20 feeds: SQLite's heap stays at 0.6 MiB
  // where it grew from 1.1 to 2.2 MiB, at the same merge and read times).
  exec(db, "PRAGMA cache_size = -512");
}

// Opens the store's file for reading and writing, brought to the program's
// shape; `repaired` gets what had to be made again. Fails when the file is
// damaged, newer, or cannot be written now.
Database open_file(const std::string& name, std::vector<std::string>& repaired) {
  Database db = open_connection(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* d = db.get();
  if (sqlite3_db_readonly(d, "main") == 1)
    throw StoreError("the file is write-protected", SQLITE_READONLY);
  // auto_vacuum takes effect only on a file still empty, before the journal
  // mode writes its first page (freed pages can then be given back by
  // incremental_vacuum); on any other file it would change nothing but still
  // wait for the write lock.
  if (single_integer(d, "PRAGMA page_count") == 0) exec(d, "PRAGMA auto_vacuum = INCREMENTAL");
  check_integrity(d);
  {
    Statement journal(d, "PRAGMA journal_mode = WAL");
    if (!journal.step() || journal.text(0) != "wal")
      throw StoreError("the WAL journal could not be turned on", SQLITE_READONLY);
  }
  tune(d);
  migrate(d);
  repaired = repair_schema(d);
  // Whether this run may write: waits as long as the busy timeout for
  // another program's write to end.
  exec(d, "BEGIN IMMEDIATE");
  exec(d, "COMMIT");
  return db;
}

// The file's name as an SQLite URI with the query `query`.
std::string file_uri(const fs::path& file, const char* query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : fs::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri + "?" + query;
}

// A copy in memory of a sound store that cannot be written: read through
// the WAL when SQLite can share it, else from the main file alone.
Database copy_into_memory(const fs::path& file) {
  std::optional<StoreError> last;
  for (const char* query : {"mode=ro", "immutable=1"}) {
    try {
      Database source =
          open_connection(file_uri(file, query), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      check_integrity(source.get());
      Database copy = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
      if (!backup) fail(copy.get());
      const int step = sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
      if (step != SQLITE_DONE) throw StoreError(sqlite3_errstr(step), step);
      tune(copy.get());
      migrate(copy.get());
      (void)repair_schema(copy.get());
      return copy;
    } catch (const StoreError& error) {
      if (error.code == kNewerSchema) throw;
      last = error;
    }
  }
  throw *last;
}

Database open_memory() {
  Database db = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  migrate(db.get());
  return db;
}

// What kept a sound store from being used as it is.
enum class Trouble { damaged, newer, in_use, disk_full, unwritable };

Trouble trouble_of(const StoreError& error) {
  if (error.code == kNewerSchema) return Trouble::newer;
  switch (error.code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Trouble::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Trouble::in_use;
    case SQLITE_FULL:
      return Trouble::disk_full;
    default:
      break;
  }
  if (error.system_errno == ENOSPC || error.system_errno == EDQUOT) return Trouble::disk_full;
  return Trouble::unwritable;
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
// answers the name the database went to, none when it could not be moved.
std::optional<fs::path> move_aside(const fs::path& file, Millis now) {
  const fs::path target = fs::path(file.string() + ".unreadable-" + utc_stamp(now));
  std::error_code failed;
  fs::rename(file, target, failed);
  if (failed) return std::nullopt;
  std::error_code ignored;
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

namespace {

ItemStorePtr wrap(Database db) { return ItemStorePtr(new ItemStore(std::move(db))); }

// Removes a file this open made and left empty: the next start would take it
// for a new store.
void remove_if_empty(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_regular_file(path, ignored) && fs::file_size(path, ignored) == 0)
    fs::remove(path, ignored);
}

// The notice for a sound store left where it is.
std::string kept_notice(const fs::path& file, Trouble trouble, const StoreError& why, bool copied) {
  std::string text = "The item store " + file.string();
  switch (trouble) {
    case Trouble::in_use:
      text += " is in use by another program (";
      break;
    case Trouble::disk_full:
      text += " cannot be written because the disk is full (";
      break;
    case Trouble::newer:
      text += " was written by a newer version of the program (";
      break;
    default:
      text += " cannot be written (";
      break;
  }
  text += why.what();
  text += "); it was left as it is";
  if (copied) {
    text +=
        ", and this run works on a copy of its items and read marks: read marks made now are "
        "kept only until the program ends.";
  } else {
    text +=
        ", and this run starts without its items and read marks: what is stored now is kept "
        "only until the program ends.";
  }
  return text;
}

std::string repaired_notice(const fs::path& file, const std::vector<std::string>& repaired) {
  std::string list;
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    if (i > 0) list += i + 1 == repaired.size() ? " and " : ", ";
    list += repaired[i];
  }
  return "The item store " + file.string() + " lacked " + list +
         ", made anew now. Feeds and tiles are untouched; stored items and read marks that were "
         "in what was missing start afresh.";
}

}  // namespace

OpenedStore open_item_store(const fs::path& file, Millis now) {
  if (file == ":memory:") return {wrap(open_memory()), {}, false};
  // On a first start the data folder may not be there yet: the document
  // makes it only at its first save.
  if (file.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made fails the open below
    fs::create_directories(file.parent_path(), ignored);
  }
  std::error_code ignored;
  const bool existed = fs::exists(fs::symlink_status(file, ignored));
  std::vector<std::string> repaired;
  std::optional<StoreError> failure;
  try {
    Database db = open_file(file.string(), repaired);
    return {wrap(std::move(db)), repaired.empty() ? "" : repaired_notice(file, repaired), true};
  } catch (const StoreError& error) {
    failure = error;
  }
  if (!existed) {
    // Nothing of the user's was there: take back what this open made.
    remove_if_empty(file);
    return {wrap(open_memory()),
            "The item store " + file.string() + " could not be created (" + failure->what() +
                "); stored items and read marks are kept only until the program ends.",
            false};
  }
  const Trouble trouble = trouble_of(*failure);
  const std::optional<fs::path> aside =
      trouble == Trouble::damaged ? move_aside(file, now) : std::nullopt;
  if (aside) {
    try {
      Database db = open_file(file.string(), repaired);
      return {wrap(std::move(db)),
              "The item store " + file.string() + " could not be read (" + failure->what() +
                  "); it was moved aside as " + aside->filename().string() +
                  " and a new one was started. Feeds and tiles are untouched; read marks "
                  "and stored items start afresh.",
              true};
    } catch (const StoreError& error) {
      remove_if_empty(file);
      return {wrap(open_memory()),
              "The item store " + file.string() + " could not be read (" + failure->what() +
                  "); it was moved aside as " + aside->filename().string() +
                  ", and no new one could be made (" + error.what() +
                  "): stored items and read marks are kept only until the program ends.",
              false};
    }
  }
  // A sound file that cannot be used as it is stays untouched.
  if (trouble != Trouble::newer) {
    try {
      return {wrap(copy_into_memory(file)), kept_notice(file, trouble, *failure, true), false};
    } catch (const StoreError&) {
      // Not even readable now: this run starts empty.
    }
  }
  return {wrap(open_memory()), kept_notice(file, trouble, *failure, false), false};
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
  bool full = false;  // the answer holds all it can: later items are left out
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

namespace {

// The longest start of `text`, ending at a character, whose JSON form takes
// at most `budget` bytes (escapes count whole; a malformed sequence becomes
// the three bytes of U+FFFD).
std::string_view cut_for_json(std::string_view text, std::size_t budget) {
  constexpr std::size_t kLongestEscape = 6;  // \u001f
  if (text.size() <= budget / kLongestEscape) return text;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t cost = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = s[at];
    std::size_t length = 1;
    std::size_t width = 1;
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      width = 2;
    } else if (c < 0x20) {
      width = kLongestEscape;
    } else if (c >= 0x80) {
      const Utf8Step step = utf8_step(s + at, text.size() - at);
      length = step.length;
      width = step.valid ? step.length : 3;
    }
    if (cost + width > budget) break;
    cost += width;
    at += length;
  }
  return text.substr(0, at);
}

void cut_texts(feeds::FeedItem& item) {
  const auto cut = [](std::string_view& text) { text = cut_for_json(text, kMaxStoredTextBytes); };
  const auto cut_optional = [&cut](std::optional<std::string_view>& text) {
    if (text) cut(*text);
  };
  cut(item.title);
  cut(item.link);
  cut_optional(item.description);
  cut_optional(item.content);
  cut_optional(item.author);
  cut_optional(item.thumbnail);
  if (auto* raw = std::get_if<std::string_view>(&item.pub_date_raw)) cut(*raw);
}

// The JSON object of a stored item: its id, its stored members, its mark.
void append_item(std::string& json, std::string_view id, std::string_view body, bool read) {
  json += R"({"id":")";
  json += id;
  json += R"(",)";
  json += body;
  json += read ? R"(,"read":true})" : R"(,"read":false})";
}

constexpr std::size_t kItemFrame = kIdPrefixLength + kUnreadSuffix.size() + 1;

}  // namespace

void FeedMerge::add(feeds::FeedItem& item) {
  State& s = *state_;
  // A fetched list ends where its answer is full; so does what is stored of it.
  if (s.full) return;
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
  cut_texts(item);
  item.read = false;
  s.item_json.clear();
  feeds::append_feed_item_json(s.item_json, item);
  s.item_json = repair_utf8(std::move(s.item_json));
  if (s.json.size() + s.item_json.size() + 2 > kMaxAnswerBytes) {
    s.full = true;
    return;
  }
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
  append_item(s.json, id, body, item.read);
}

std::string FeedMerge::finish() {
  State& s = *state_;
  sqlite3* db = s.store.db();
  // Items no longer in the feed's answer: the most recently seen first, as
  // many as fit in both bounds.
  Statement retention(
      db,
      "DELETE FROM items WHERE feed_id = ?1 AND position IS NULL AND rowid NOT IN (SELECT rowid "
      "FROM (SELECT rowid, sum(length(CAST(json AS BLOB))) OVER (ORDER BY last_seen DESC, "
      "pub_date DESC, rowid DESC) AS bytes FROM items WHERE feed_id = ?1 AND position IS NULL "
      "ORDER BY last_seen DESC, pub_date DESC, rowid DESC LIMIT ?2) WHERE bytes <= ?3)");
  retention.bind(1, s.feed_id)
      .bind(2, std::int64_t{kKeepOlderItems})
      .bind(3, std::int64_t{kKeepOlderBytes});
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

// The rows (id, stored members, read) as a JSON list of the items that fit
// whole in `max_bytes`; the first that does not ends it.
std::string items_json(Statement& rows, std::size_t max_bytes) {
  std::string json = "[";
  while (rows.step()) {
    const std::string_view body = rows.text(1);
    if (json.size() + body.size() + kItemFrame + 1 > max_bytes) break;
    if (json.size() > 1) json += ',';
    append_item(json, rows.text(0), body, rows.integer(2) != 0);
  }
  rows.reset();
  return json + "]";
}

}  // namespace

std::string latest_items_json(ItemStore& store, std::string_view feed_id, std::size_t max_bytes) {
  std::lock_guard lock(store.mutex());
  Statement rows(store.db(),
                 "SELECT id, json, read FROM items WHERE feed_id = ?1 AND position IS NOT NULL "
                 "ORDER BY position");
  rows.bind(1, feed_id);
  return items_json(rows, max_bytes);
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
                                     int limit, std::size_t max_bytes) {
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
  std::size_t room = max_bytes;
  for (StoredFeed& feed : feeds) {
    items.reset();
    items.bind(1, feed.feed_id).bind(2, std::int64_t{limit});
    feed.items_json = items_json(items, room);
    room -= std::min(room, feed.items_json.size());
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

StoredFeed stored_feed(ItemStore& store, const std::string& feed_id, int limit,
                       std::size_t max_bytes) {
  return std::move(
      stored_feeds(store, std::vector<std::string>{feed_id}, limit, max_bytes).front());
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
