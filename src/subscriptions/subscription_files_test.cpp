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

// Gives each test a directory of its own, removed with its contents at the end of the scope, so
// one test's files can't affect what another one finds or counts.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a modifiable
    // string.
    std::string pattern = (fs::temp_directory_path() / "quorvel-subs-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that can't be opened reads as an empty string, without an error.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Three records for three cases: one without htmlUrl and folderPath, one with both, and one
// without a url, which is not exported. Hence the counts of 2 below.
const char* kDocument =
    R"({"feeds":[{"id":"feed-1","title":"One","url":"https://one/rss","refreshInterval":30},)"
    R"({"id":"feed-2","title":"Two","url":"https://two/rss","htmlUrl":"https://two/",)"
    R"("folderPath":["News","World"]},{"id":"feed-3","title":"No address"}],"tiles":[]})";

// Feeds the exported file straight back to the import, so writer and reader are checked against
// each other.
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
  // The htmlUrl that feed One lacks is an empty string between the two steps and comes back as
  // null; its missing folderPath comes back as an empty array.
  EXPECT_EQ(imported.value(), (Json{{"fileName", "mine.opml"},
                                    {"feeds",
                                     {{{"title", "One"},
                                       {"url", "https://one/rss"},
                                       {"htmlUrl", nullptr},
                                       {"folderPath", Json::array()}},
                                      {{"title", "Two"},
                                       {"url", "https://two/rss"},
                                       {"htmlUrl", "https://two/"},
                                       {"folderPath", {"News", "World"}}}}},
                                    {"skipped", Json::array()}}));
}

TEST(SubscriptionFiles, ImportFailuresSayWhyAndChangeNothing) {
  TempDir dir;
  // Twelve bytes with both elements left open; byte 11 in the expected message is the last one,
  // counted from 0.
  write(dir.path() / "bad.opml", "<opml><body>");
  // One byte past the limit, the smallest size that must be refused.
  write(dir.path() / "big.opml", std::string(kMaxOpmlFileBytes + 1, ' '));
  // Opening a named pipe for reading waits for a writer that never comes.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.opml").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {dir.path() / "missing.opml",
       "Failed to import subscriptions: No such file or directory (os error 2)"},
      {dir.path() / "bad.opml",
       "Failed to import subscriptions: the file is not well-formed XML (Start-end tags mismatch "
       "at byte 11)"},
      {dir.path() / "big.opml",
       "Failed to import subscriptions: the file is larger than the limit of 50 MB"},
      {dir.path(), "Failed to import subscriptions: Is a directory (os error 21)"},
      {dir.path() / "pipe.opml",
       "Failed to import subscriptions: the file is a named pipe, not a regular file"},
      {"/dev/null", "Failed to import subscriptions: the file is a device, not a regular file"},
  };
  // EXPECT lets the remaining cases run after one fails, and the path printed with it tells which
  // one it was.
  for (const auto& [file, error] : cases) {
    const Outcome outcome = import_opml_file(file);
    EXPECT_FALSE(outcome.ok) << file;
    EXPECT_EQ(outcome.error, error);
  }
}

std::string opml_of(std::string_view body) {
  return "<opml version=\"2.0\"><body>" + std::string(body) + "</body></opml>";
}

TEST(SubscriptionFiles, ImportAnswersWhatItLeftOutAndStaysWithinItsBound) {
  // Thousands of nested folders with a feed at each level once made the
  // answer repeat every path: levels beyond the bound are named, not read.
  std::string nested;
  // Each round opens a folder and leaves it open, so feed L(i+1) stands at level i+1: L2 lies in
  // one folder, L3 in two, and so on to L4001.
  for (int i = 1; i <= 4000; ++i) {
    nested += "<outline text=\"f\"><outline text=\"L" + std::to_string(i + 1) +
              "\" xmlUrl=\"https://l/" + std::to_string(i + 1) + "\"/>";
  }
  for (int i = 0; i < 4000; ++i) nested += "</outline>";
  const Outcome deep = import_opml_bytes(opml_of(nested), "deep.opml");
  ASSERT_TRUE(deep.ok) << deep.error;
  // With a bound of 64 levels, L2 to L64 are read, 63 feeds, and the last of them lies in 63
  // folders.
  EXPECT_EQ(deep.value()["feeds"].size(), kMaxOutlineDepth - 1);
  EXPECT_EQ(deep.value()["feeds"].back()["folderPath"].size(), kMaxOutlineDepth - 1);
  // L65 to L4001 make 3937 entries, so the folders past the bound add none of their own.
  ASSERT_EQ(deep.value()["skipped"].size(), 4000 - kMaxOutlineDepth + 1);
  EXPECT_EQ(deep.value()["skipped"][0],
            (Json{{"title", "L65"}, {"reason", "nested more than 64 levels deep"}}));
  // Each name once per feed and skipped outline: no longer 32 MB.
  EXPECT_LT(deep.value().dump().size(), 512u * 1024);

  // A long folder name repeated by every feed inside it would make an
  // answer of 20 MB from a file of 1 MB.
  std::string wide = "<outline text=\"" + std::string(1024 * 1024, 'n') + "\">";
  // The name takes 1 MiB in each feed's folderPath, so 20 feeds need over 20 MiB against a limit
  // of 16, although the file holds the name once.
  for (int i = 0; i < 20; ++i) {
    wide += "<outline xmlUrl=\"https://w/" + std::to_string(i) + "\"/>";
  }
  wide += "</outline>";
  EXPECT_EQ(import_opml_bytes(opml_of(wide), "wide.opml").error,
            "Failed to import subscriptions: its feeds and folders would make an answer larger "
            "than the limit of 16 MB");
}

TEST(SubscriptionFiles, ExportFailureNamesTheSystemError) {
  TempDir dir;
  // The document itself is readable, so the failure comes from the writing step, which doesn't
  // create the absent folder.
  const Outcome outcome = export_opml_file(dir.path() / "no-such-dir" / "x.opml", kDocument, 0);
  EXPECT_EQ(outcome.error,
            "Failed to export subscriptions: No such file or directory (os error 2)");
}

TEST(SubscriptionFiles, MirrorFollowsEachDocumentAndSurvivesAnUnreadableOne) {
  TempDir dir;
  const fs::path mirror = dir.path() / kMirrorFileName;
  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), kDocument, 0));
  const OpmlReading first = read_opml(read(mirror));
  ASSERT_EQ(first.feeds.size(), 2u);

  // A valid document with no feeds does replace the copy, unlike the unreadable text further down.
  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), R"({"feeds":[],"tiles":[]})", 0));
  EXPECT_TRUE(read_opml(read(mirror)).feeds.empty());

  // Puts two feeds back first; otherwise a kept copy and an emptied one would look alike in the
  // check that follows.
  ASSERT_TRUE(write_subscriptions_mirror(dir.path(), kDocument, 0));
  // Text that is no document leaves the last good copy.
  EXPECT_TRUE(write_subscriptions_mirror(dir.path(), "{not json", 0));
  EXPECT_EQ(read_opml(read(mirror)).feeds.size(), 2u);

  // Without write permission on the directory no temporary file can be created in it, so the
  // replacement fails even though the mirror file itself stays writable.
  chmod(dir.path().c_str(), 0500);
  const auto written = write_subscriptions_mirror(dir.path(), kDocument, 0);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and TempDir
  // could then not delete the directory's contents.
  chmod(dir.path().c_str(), 0700);
  if (geteuid() != 0) {  // root writes anyway
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EACCES);
  }
}

}  // namespace
}  // namespace quorvel::subscriptions
