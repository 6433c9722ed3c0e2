#include "subscriptions/subscription_files.hpp"

#include <fcntl.h>

#include <cerrno>

#include "common/io_error.hpp"
#include "common/posix_file.hpp"
#include "store/app_data_store.hpp"

namespace quorvel::subscriptions {

namespace fs = std::filesystem;

namespace {

std::string string_member(const Json& record, const char* key) {
  const auto member = record.find(key);
  return member != record.end() && member->is_string() ? member->get<std::string>() : "";
}

Outcome import_failure(const std::string& reason) {
  return Outcome::failure("Failed to import subscriptions: " + reason);
}

}  // namespace

std::optional<std::vector<Subscription>> subscriptions_of_document(std::string_view document_text) {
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
    if (subscription.url.empty()) continue;
    if (const auto path = feed.find("folderPath"); path != feed.end() && path->is_array()) {
      for (const Json& name : *path) {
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
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return import_failure(io_error_text(errno));
  Expected<std::string, IoError> bytes = read_all(fd.get(), kMaxOpmlFileBytes);
  if (!bytes && bytes.error().code == EFBIG) {
    return import_failure("the file is larger than the limit of 50 MB");
  }
  if (!bytes) return import_failure(bytes.error().text());

  OpmlReading reading = read_opml(std::move(bytes).value());
  if (!reading.error.empty()) return import_failure(reading.error);
  Json feeds = Json::array();
  for (Subscription& subscription : reading.subscriptions) {
    Json path = Json::array();
    for (std::string& name : subscription.folder_path) path.push_back(std::move(name));
    feeds.push_back(
        {{"title", std::move(subscription.title)},
         {"url", std::move(subscription.url)},
         {"htmlUrl", subscription.home_page.empty() ? Json(nullptr) : Json(subscription.home_page)},
         {"folderPath", std::move(path)}});
  }
  return Outcome::success({{"fileName", file.filename().string()}, {"feeds", std::move(feeds)}});
}

Outcome export_opml_file(const fs::path& file, std::string_view document_text,
                         std::int64_t now_unix_seconds) {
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
