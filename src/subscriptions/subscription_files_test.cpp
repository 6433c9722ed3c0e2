// Subscription files on the real file system: import, export and the
// mirror beside the stored document.

#include "subscriptions/subscription_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace quorvel::subscriptions {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-subs-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

const char* kDocument =
    R"({"feeds":[{"id":"feed-1","title":"One","url":"https://one/rss","refreshInterval":30},)"
    R"({"id":"feed-2","title":"Two","url":"https://two/rss","htmlUrl":"https://two/",)"
    R"("folderPath":["News","World"]},{"id":"feed-3","title":"No address"}],"tiles":[]})";

TEST(SubscriptionFiles, ExportThenImportGivesTheSameSubscriptions) {
  TempDir dir;
  const fs::path file = dir.path() / "mine.opml";
  const Outcome exported = export_opml_file(file, kDocument, 1797242400);
  ASSERT_TRUE(exported.ok) << exported.error;
  EXPECT_EQ(exported.value(), (Json{{"fileName", "mine.opml"}, {"count", 2}}));
  // Written through a temporary file that is gone afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const Outcome imported = import_opml_file(file);
  ASSERT_TRUE(imported.ok) << imported.error;
  EXPECT_EQ(imported.value(), (Json{{"fileName", "mine.opml"},
                                    {"feeds",
                                     {{{"title", "One"},
                                       {"url", "https://one/rss"},
                                       {"htmlUrl", nullptr},
                                       {"folderPath", Json::array()}},
                                      {{"title", "Two"},
                                       {"url", "https://two/rss"},
                                       {"htmlUrl", "https://two/"},
                                       {"folderPath", {"News", "World"}}}}}}));
}

TEST(SubscriptionFiles, ImportFailuresSayWhyAndChangeNothing) {
  TempDir dir;
  write(dir.path() / "bad.opml", "<opml><body>");
  write(dir.path() / "big.opml", std::string(kMaxOpmlFileBytes + 1, ' '));
  const std::pair<fs::path, std::string> cases[] = {
      {dir.path() / "missing.opml",
       "Failed to import subscriptions: No such file or directory (os error 2)"},
      {dir.path() / "bad.opml",
       "Failed to import subscriptions: the file is not well-formed XML (Start-end tags mismatch "
       "at byte 11)"},
      {dir.path() / "big.opml",
       "Failed to import subscriptions: the file is larger than the limit of 50 MB"},
      {dir.path(), "Failed to import subscriptions: Is a directory (os error 21)"},
  };
  for (const auto& [file, error] : cases) {
    const Outcome outcome = import_opml_file(file);
    EXPECT_FALSE(outcome.ok) << file;
    EXPECT_EQ(outcome.error, error);
  }
}

TEST(SubscriptionFiles, ExportFailureNamesTheSystemError) {
  TempDir dir;
  const Outcome outcome = export_opml_file(dir.path() / "no-such-dir" / "x.opml", kDocument, 0);
  EXPECT_EQ(outcome.error,
            "Failed to export subscriptions: No such file or directory (os error 2)");
}

TEST(SubscriptionFiles, MirrorFollowsEachDocumentAndSurvivesAnUnreadableOne) {
  TempDir dir;
  const fs::path mirror = dir.path() / kMirrorFileName;
  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), kDocument, 0));
  const OpmlReading first = read_opml(read(mirror));
  ASSERT_EQ(first.subscriptions.size(), 2u);

  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), R"({"feeds":[],"tiles":[]})", 0));
  EXPECT_TRUE(read_opml(read(mirror)).subscriptions.empty());

  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), kDocument, 0));
  // Text that is no document leaves the last good copy.
  EXPECT_TRUE(write_subscriptions_mirror(dir.path(), "{not json", 0));
  EXPECT_EQ(read_opml(read(mirror)).subscriptions.size(), 2u);

  chmod(dir.path().c_str(), 0500);
  const auto written = write_subscriptions_mirror(dir.path(), kDocument, 0);
  chmod(dir.path().c_str(), 0700);
  if (geteuid() != 0) {  // root writes anyway
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EACCES);
  }
}

}  // namespace
}  // namespace quorvel::subscriptions
