/*
 * Turns the stored document's feeds into OPML files and OPML files into a JSON answer, keeping no
 * state between calls. An import narrows a path to an open regular file, reads its bytes up to a
 * limit, and lets import_opml_bytes parse them, bound the answer's size and build it. Export and
 * mirror go the other way: subscriptions_of_document picks the usable feeds, write_opml renders
 * them, and replace_file_atomically puts the text in place. They differ in how they treat a text
 * that is no document: export answers with a failure, the mirror reports success and writes
 * nothing.
 */
#include "subscriptions/subscription_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/io_error.hpp"
#include "common/posix_file.hpp"
#include "store/app_data_store.hpp"

namespace quorvel::subscriptions {

namespace fs = std::filesystem;

namespace {

// A missing member and one of another type, such as a null htmlUrl, both give an empty string, so
// callers need only one test.
std::string string_member(const Json& record, const char* key) {
  const auto member = record.find(key);
  return member != record.end() && member->is_string() ? member->get<std::string>() : "";
}

Outcome import_failure(const std::string& reason) {
  return Outcome::failure("Failed to import subscriptions: " + reason);
}

}  // namespace

// Keeps two results apart: nullopt means the text is no JSON object, while an empty list means a
// document without usable feeds. The mirror depends on this, since it overwrites its file for the
// second and not for the first.
std::optional<std::vector<Subscription>> subscriptions_of_document(std::string_view document_text) {
  // With exceptions turned off, malformed text gives a discarded value, which fails the object
  // test below.
  const Json document = Json::parse(document_text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  std::vector<Subscription> found;
  const auto feeds = document.find("feeds");
  if (feeds == document.end() || !feeds->is_array()) return found;
  for (const Json& feed : *feeds) {
    if (!feed.is_object()) continue;
    Subscription subscription{string_member(feed, "title"),
                              string_member(feed, "url"),
                              string_member(feed, "htmlUrl"),
                              {}};
    // A feed without an address is dropped here, so the count an export answers can be lower than
    // the number of records.
    if (subscription.url.empty()) continue;
    if (const auto path = feed.find("folderPath"); path != feed.end() && path->is_array()) {
      for (const Json& name : *path) {
        // Unusable names are left out and the rest close up: ["News", 3, "", "World"] gives News,
        // World.
        if (name.is_string() && !name.get_ref<const std::string&>().empty()) {
          subscription.folder_path.push_back(name.get<std::string>());
        }
      }
    }
    found.push_back(std::move(subscription));
  }
  return found;
}

Outcome import_opml_file(const fs::path& file) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return import_failure(io_error_text(errno));
  struct stat status {};
  // Asks about the open descriptor, not the path, so the type checked belongs to the very file
  // that is read, even if the path is replaced meanwhile.
  if (fstat(fd.get(), &status) != 0) return import_failure(io_error_text(errno));
  // Opening a directory for reading succeeds, so the matching error code is supplied by hand.
  if (S_ISDIR(status.st_mode)) return import_failure(io_error_text(EISDIR));
  if (!S_ISREG(status.st_mode)) {
    const char* kind = S_ISFIFO(status.st_mode)   ? "a named pipe"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                                                  : "a device";
    return import_failure(std::string("the file is ") + kind + ", not a regular file");
  }
  Expected<std::string, IoError> bytes = read_all(fd.get(), kMaxOpmlFileBytes);
  // The wording states the limit as fixed text; it has to change together with kMaxOpmlFileBytes.
  if (!bytes && bytes.error().code == EFBIG) {
    return import_failure("the file is larger than the limit of 50 MB");
  }
  if (!bytes) return import_failure(bytes.error().text());
  return import_opml_bytes(std::move(bytes).value(), file.filename().string());
}

Outcome import_opml_bytes(std::string bytes, const std::string& file_name) {
  const OpmlReading reading = read_opml(std::move(bytes));
  if (!reading.error.empty()) return import_failure(reading.error);

  // Every feed repeats its folders' path in the answer: its size is counted
  // before anything is built, from each folder's path written once.
  const auto json_size = [](const std::string& text) {
    // Counts the quotes and escapes too: a"b takes 6 bytes. Replacing invalid UTF-8 keeps dump
    // from throwing.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace).size();
  };
  std::vector<std::size_t> path_bytes(reading.folders.size());
  // Needs each parent to stand before its children in reading.folders, because the parent's sum is
  // used here. World (7 bytes quoted) inside News (6) gives 7 + 6 + 1 for the comma, 14.
  for (std::size_t i = 0; i < reading.folders.size(); ++i) {
    const OpmlFolder& folder = reading.folders[i];
    path_bytes[i] =
        json_size(folder.name) + (folder.parent == kTopLevel ? 0 : path_bytes[folder.parent] + 1);
  }
  constexpr std::size_t kMemberBytes = 64;  // member names, punctuation, null
  std::size_t answer_bytes = json_size(file_name) + kMemberBytes;
  // An unknown home page is counted as the 2 bytes of "" though the answer writes null; the
  // allowance of kMemberBytes absorbs the difference.
  for (const OpmlFeed& feed : reading.feeds) {
    answer_bytes += json_size(feed.title) + json_size(feed.url) + json_size(feed.home_page) +
                    (feed.folder == kTopLevel ? 0 : path_bytes[feed.folder]) + kMemberBytes;
  }
  for (const SkippedOutline& outline : reading.skipped) {
    answer_bytes += json_size(outline.title) + json_size(outline.reason) + kMemberBytes;
  }
  if (answer_bytes > kMaxImportAnswerBytes) {
    return import_failure("its feeds and folders would make an answer larger than the limit of " +
                          std::to_string(kMaxImportAnswerBytes / (1024 * 1024)) + " MB");
  }

  // Only the paths that feeds stand in, each made once.
  std::vector<std::optional<Json>> paths(reading.folders.size());
  Json feeds = Json::array();
  for (const OpmlFeed& feed : reading.feeds) {
    Json path = Json::array();
    if (feed.folder != kTopLevel) {
      std::optional<Json>& made = paths[feed.folder];
      // Filled by the first feed met in a folder; later feeds in it copy the stored array, which
      // must therefore not be moved from.
      if (!made) made = Json(reading.folder_path(feed.folder));
      path = *made;
    }
    feeds.push_back({{"title", feed.title},
                     {"url", feed.url},
                     {"htmlUrl", feed.home_page.empty() ? Json(nullptr) : Json(feed.home_page)},
                     {"folderPath", std::move(path)}});
  }
  Json skipped = Json::array();
  for (const SkippedOutline& outline : reading.skipped) {
    skipped.push_back({{"title", outline.title}, {"reason", outline.reason}});
  }
  return Outcome::success(
      {{"fileName", file_name}, {"feeds", std::move(feeds)}, {"skipped", std::move(skipped)}});
}

Outcome export_opml_file(const fs::path& file, std::string_view document_text,
                         std::int64_t now_unix_seconds) {
  // Read before the file is touched, so an unreadable document leaves an existing target as it
  // was.
  const auto subscriptions = subscriptions_of_document(document_text);
  if (!subscriptions) {
    return Outcome::failure("Failed to export subscriptions: the document is not readable");
  }
  const std::string text = write_opml(*subscriptions, kOpmlTitle, now_unix_seconds);
  if (const auto written = replace_file_atomically(file, text); !written) {
    return Outcome::failure("Failed to export subscriptions: " + written.error().text());
  }
  return Outcome::success(
      {{"fileName", file.filename().string()}, {"count", subscriptions->size()}});
}

Expected<void, IoError> write_subscriptions_mirror(const fs::path& dir,
                                                   std::string_view document_text,
                                                   std::int64_t now_unix_seconds) {
  const auto subscriptions = subscriptions_of_document(document_text);
  if (!subscriptions) return {};
  return replace_file_atomically(dir / kMirrorFileName,
                                 write_opml(*subscriptions, kOpmlTitle, now_unix_seconds));
}

}  // namespace quorvel::subscriptions
