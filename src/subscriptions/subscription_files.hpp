#pragma once
// Subscriptions in and out of files: the OPML file a person imports or
// exports through the file chooser, and subscriptions.opml, the copy of the
// subscriptions kept beside app_data.json at every save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/outcome.hpp"
#include "subscriptions/opml.hpp"

namespace quorvel::subscriptions {

inline constexpr const char* kMirrorFileName = "subscriptions.opml";
inline constexpr const char* kOpmlTitle = "Quorvel RSS subscriptions";
// A subscription list of many thousand feeds is a few megabytes.
inline constexpr std::size_t kMaxOpmlFileBytes = 50 * 1024 * 1024;
// The bound of every answer to the page.
inline constexpr std::size_t kMaxImportAnswerBytes = 16 * 1024 * 1024;

// The feeds of the stored document's text: each feed record's title, url,
// htmlUrl and folderPath. Nothing when the text is not a document.
std::optional<std::vector<Subscription>> subscriptions_of_document(std::string_view document_text);

// Answers {"fileName", "feeds": [{"title", "url", "htmlUrl", "folderPath"}],
// "skipped": [{"title", "reason"}]} ("htmlUrl" null when unknown; the
// outlines read_opml leaves out, in file order), or "Failed to import
// subscriptions: ..." with the reason. Only a regular file is read (a named
// pipe would wait for a writer for ever); nothing else is touched.
Outcome import_opml_file(const std::filesystem::path& file);

// The same answer for the bytes of a file named `file_name`; one that would
// be larger than kMaxImportAnswerBytes is refused.
Outcome import_opml_bytes(std::string bytes, const std::string& file_name);

// Writes the document's feeds to `file` as OPML 2.0, replacing it
// atomically; answers {"fileName", "count"} or "Failed to export
// subscriptions: ..." with the reason.
Outcome export_opml_file(const std::filesystem::path& file, std::string_view document_text,
                         std::int64_t now_unix_seconds);

// Replaces subscriptions.opml in `dir` with the document's feeds; a text
// that is no document leaves the old copy. Fails with the errno of the step
// that failed.
Expected<void, IoError> write_subscriptions_mirror(const std::filesystem::path& dir,
                                                   std::string_view document_text,
                                                   std::int64_t now_unix_seconds);

}  // namespace quorvel::subscriptions
