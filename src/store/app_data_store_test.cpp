/*
 * Exercises loading, saving and leftover cleanup on real files, with a new root folder under /tmp
 * for each fixture test. Saved bytes are mostly read back directly, so a fault in loading cannot
 * hide one in saving. Folder entries are counted after several saves to show that no temporary
 * file remains. The expected messages contain Linux error numbers, and the last test works on
 * environment variables instead of files.
 */
#include "store/app_data_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Only root_ exists when a test begins; dir_ is just a path until the test or a save creates it,
// which lets tests cover a first start.
class AppDataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorvel-store-XXXXXX";
    root_ = mkdtemp(pattern);
    dir_ = root_ / "com.quorvelrss.dev";
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may have taken all access from dir_, and remove_all could not list it then. The error
    // code keeps a missing dir_ from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  // Reads through a symbolic link too, and gives an empty string when the file cannot be opened.
  std::string file_text() const {
    std::ifstream in(dir_ / "app_data.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_file(const std::string& bytes) const {
    fs::create_directories(dir_);
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on.
    std::ofstream(dir_ / "app_data.json", std::ios::binary) << bytes;
  }

  fs::path root_, dir_;
};

TEST_F(AppDataStore, FirstStartLoadsTheEmptyDocumentAndCreatesNothing) {
  const Outcome loaded = load_app_data(dir_);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.value(), R"({"feeds":[],"tiles":[]})");
  // Loading must not create the folder; only a save does.
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(AppDataStore, SaveThenLoadIsByteForByte) {
  // The store does not parse its text, so input that is not JSON must come back unchanged. The
  // explicit length 3 keeps the NUL and the y, where a plain literal would end after x.
  const std::string texts[] = {"not json at all", "\xEF\xBB\xBF{\"a\":\"é\"}",
                               std::string("x\0y", 3), ""};
  for (const std::string& text : texts) {
    ASSERT_TRUE(save_app_data(dir_, text).ok);
    EXPECT_EQ(file_text(), text);
    const Outcome loaded = load_app_data(dir_);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value().get<std::string>(), text);
  }
}

TEST_F(AppDataStore, ShorterSaveLeavesNoTraceAndNoTemporaryFiles) {
  ASSERT_TRUE(save_app_data(dir_, std::string(10000, 'x')).ok);
  ASSERT_TRUE(save_app_data(dir_, "{}").ok);
  EXPECT_EQ(file_text(), "{}");
  // One entry means the temporary file was renamed over app_data.json and not left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AppDataStore, InvalidUtf8FailsTheLoad) {
  // In order: a byte UTF-8 never uses, an overlong form, a surrogate, a code point above U+10FFFF
  // and a sequence cut short.
  for (const char* bytes : {"\xff", "ab\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    write_file(bytes);
    const Outcome loaded = load_app_data(dir_);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, "Failed to read data: stream did not contain valid UTF-8");
  }
}

TEST_F(AppDataStore, ReadFailuresCarryTheSystemMessage) {
  // Opening a directory read-only succeeds on Linux, so the load fails only when it reads. The
  // save refuses the directory before it makes a temporary file.
  fs::create_directories(dir_ / "app_data.json");
  const Outcome loaded = load_app_data(dir_);
  EXPECT_FALSE(loaded.ok);
  EXPECT_EQ(loaded.error, "Failed to read data: Is a directory (os error 21)");
  const Outcome saved = save_app_data(dir_, "{}");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "Failed to write data: Is a directory (os error 21)");
}

TEST_F(AppDataStore, OnlyAMissingFileOrFolderMeansNothingIsStored) {
  fs::create_directories(root_);
  // A file where the folder belongs (ENOTDIR) counts as nothing stored.
  std::ofstream(dir_) << "x";
  EXPECT_EQ(load_app_data(dir_).value(), R"({"feeds":[],"tiles":[]})");
  fs::remove(dir_);

  fs::create_directories(dir_);
  const struct {
    const char* what;
    // Each state is built by a function called inside the loop, because all the cases use the same
    // dir_ and would clash if set up together.
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"link to itself", [&] { fs::create_symlink("app_data.json", dir_ / "app_data.json"); },
       "Failed to read data: Too many levels of symbolic links (os error 40)"},
      {"two links in a loop",
       [&] {
         fs::create_symlink("other", dir_ / "app_data.json");
         fs::create_symlink("app_data.json", dir_ / "other");
       },
       "Failed to read data: Too many levels of symbolic links (os error 40)"},
      {"folder without access",
       [&] {
         std::ofstream(dir_ / "app_data.json") << "{}";
         fs::permissions(dir_, fs::perms::none);
       },
       "Failed to read data: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    c.make();
    // Root ignores permission bits and would load the file, so this case is checked only for other
    // users.
    if (std::string(c.what) != "folder without access" || geteuid() != 0) {
      const Outcome loaded = load_app_data(dir_);
      EXPECT_FALSE(loaded.ok) << c.what;
      EXPECT_EQ(loaded.error, c.error) << c.what;
    }
    // Access has to return before remove_all can list the folder.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(AppDataStore, SaveWritesThroughASymlinkAndKeepsTheLink) {
  const fs::path elsewhere = root_ / "synced";
  fs::create_directories(elsewhere);
  fs::create_directories(dir_);
  std::ofstream(elsewhere / "feeds.json") << "old";
  fs::create_symlink(elsewhere / "feeds.json", dir_ / "app_data.json");

  ASSERT_TRUE(save_app_data(dir_, "new").ok);
  // A rename onto the link's own path would have turned it into a plain file, cutting it off from
  // the synced copy.
  EXPECT_TRUE(fs::is_symlink(dir_ / "app_data.json"));
  EXPECT_EQ(file_text(), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  // A link whose target is not there yet: the target is created.
  fs::remove(elsewhere / "feeds.json");
  ASSERT_TRUE(save_app_data(dir_, "first").ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "app_data.json"));
  EXPECT_EQ(file_text(), "first");
}

TEST_F(AppDataStore, SaveKeepsTheFileModeAndRefusesAReadOnlyFile) {
  write_file("old");
  // mkostemp creates its file for the owner alone, so the read bits for group and others survive
  // only because the save copies the old mode.
  fs::permissions(dir_ / "app_data.json", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(save_app_data(dir_, "new").ok);
  EXPECT_EQ(fs::status(dir_ / "app_data.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // With no write bit set at all, the save is refused even for root, whom an access check alone
  // would let through.
  fs::permissions(dir_ / "app_data.json", fs::perms::owner_read | fs::perms::group_read);
  const Outcome refused = save_app_data(dir_, "newer");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Failed to write data: Permission denied (os error 13)");
  EXPECT_EQ(file_text(), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AppDataStore, StartRemovesOnlyOurOwnStaleTemporaryFiles) {
  const fs::path elsewhere = root_ / "synced";
  fs::create_directories(elsewhere);
  write_file("kept");
  const auto plant = [](const fs::path& path) { std::ofstream(path) << "partial"; };
  // Six literal X characters are letters too, so the second name also counts as a leftover.
  const fs::path ours[] = {dir_ / ".app_data.json.a1B2c3", dir_ / ".app_data.json.XXXXXX"};
  // Near misses: five characters, seven, a hyphen, no leading dot, another file's name, an
  // unrelated file, and a matching name in a folder that is not searched while app_data.json is no
  // link.
  const fs::path others[] = {dir_ / ".app_data.json.a1B2c",      dir_ / ".app_data.json.a1B2c3d",
                             dir_ / ".app_data.json.a1-2c3",     dir_ / "app_data.json.a1B2c3",
                             dir_ / ".other.json.a1B2c3",        dir_ / "notes.txt",
                             elsewhere / ".app_data.json.a1B2c3"};
  for (const auto& path : ours) plant(path);
  for (const auto& path : others) plant(path);
  // The names of this directory and the link below fit the pattern, so only the regular file check
  // spares them.
  fs::create_directory(dir_ / ".app_data.json.d1r000");
  fs::create_symlink(elsewhere / "notes.txt", dir_ / ".app_data.json.l1nk00");

  // A save still running elsewhere holds its temporary file locked.
  plant(dir_ / ".app_data.json.Live00");
  const int live = open((dir_ / ".app_data.json.Live00").c_str(), O_RDONLY | O_CLOEXEC);
  // A flock belongs to the open file description, so the cleanup's own open of this file conflicts
  // with it even within one process.
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  EXPECT_EQ(remove_stale_temp_files(dir_ / "app_data.json"), 2);
  EXPECT_TRUE(fs::exists(dir_ / ".app_data.json.Live00"));
  close(live);
  for (const auto& path : ours) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : others) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(dir_ / ".app_data.json.d1r000"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".app_data.json.l1nk00"));
  EXPECT_EQ(file_text(), "kept");

  // Behind a symbolic link the saves' leftovers sit beside the link's target.
  fs::remove(dir_ / "app_data.json");
  // Its lock went with the close above, so the next cleanup would remove it and count 3 instead of
  // 2.
  fs::remove(dir_ / ".app_data.json.Live00");
  fs::create_symlink(elsewhere / "feeds.json", dir_ / "app_data.json");
  plant(elsewhere / ".feeds.json.Zz9Yy8");
  plant(dir_ / ".app_data.json.Qq1Ww2");
  EXPECT_EQ(remove_stale_temp_files(dir_ / "app_data.json"), 2);
  EXPECT_FALSE(fs::exists(elsewhere / ".feeds.json.Zz9Yy8"));
  EXPECT_FALSE(fs::exists(dir_ / ".app_data.json.Qq1Ww2"));
  // In the target's folder only leftovers named after feeds.json match, so this one stays.
  EXPECT_TRUE(fs::exists(elsewhere / ".app_data.json.a1B2c3"));

  // No folder yet: nothing to do, nothing created.
  EXPECT_EQ(remove_stale_temp_files(root_ / "missing" / "app_data.json"), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(AppDataStore, DirectoryInTheWayFailsTheSaveAndWritesNothing) {
  fs::create_directories(root_);
  std::ofstream(dir_) << "a file where the directory belongs";
  const Outcome saved = save_app_data(dir_, "{}");
  EXPECT_FALSE(saved.ok);
  // mkdir reports that the path exists, and since stat finds no directory there, that error is
  // passed on.
  EXPECT_EQ(saved.error, "Failed to create app data directory: File exists (os error 17)");
}

TEST_F(AppDataStore, FailedWriteKeepsTheOldTextWhole) {
  ASSERT_TRUE(save_app_data(dir_, "old text").ok);
  // A file size limit makes the write fail part-way, as a full disk would.
  rlimit saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  const auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  // Only the soft limit drops, so it can be raised again without privileges. The 4096 bytes cannot
  // fit in 16, while the 8 bytes of the old text are already stored.
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  const Outcome saved = save_app_data(dir_, std::string(4096, 'n'));
  // The limit covers the whole process, so it is lifted before the checks, whose output may itself
  // go to a file.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "Failed to write data: File too large (os error 27)");
  EXPECT_EQ(file_text(), "old text");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AppDataStore, DeletedDirectoryIsRecreatedByTheNextSave) {
  ASSERT_TRUE(save_app_data(dir_, "one").ok);
  fs::remove_all(dir_);
  EXPECT_EQ(load_app_data(dir_).value(), R"({"feeds":[],"tiles":[]})");
  ASSERT_TRUE(save_app_data(dir_, "two").ok);
  EXPECT_EQ(file_text(), "two");
}

TEST_F(AppDataStore, NoDirectoryMeansTheFixedError) {
  EXPECT_EQ(load_app_data(std::nullopt).error, "Failed to get app data directory");
  EXPECT_EQ(save_app_data(std::nullopt, "{}").error, "Failed to get app data directory");
}

TEST(AppDataDir, FollowsXdgDataHomeOnlyWhenAbsolute) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer getenv returned; after that the pointer only
  // tells set from unset.
  const std::string saved = saved_xdg ? saved_xdg : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(app_data_dir("com.quorvelrss.dev"), fs::path("/data/home/com.quorvelrss.dev"));
  setenv("XDG_DATA_HOME", "relative/path", 1);
  // A fixed HOME makes the fallback path the same on every machine.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(app_data_dir("com.quorvelrss.dev"),
            fs::path("/home/someone/.local/share/com.quorvelrss.dev"));
  if (saved_xdg)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quorvel
