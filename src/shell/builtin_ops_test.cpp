/*
 * Runs the shell's built-in operations against real files in a temporary folder. The fixture puts
 * a secret file beside the scope folder, and `call` sends a named command with its arguments
 * through a bridge and returns the Outcome. Escape attempts are judged by that answer and by the
 * outside files staying as they were. One test also calls open_in_scope directly, to hold the
 * kernel's resolution and the walk by components to the same results.
 */
#include "shell/builtin_ops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <variant>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own tree: root_ holds secret.txt, which is out of bounds, and scope_, which
// is the allowed folder. A test may change context_ before `call`, since the commands are built
// from it anew each time.
class BuiltinOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/quorvel-builtin-XXXXXX";
    root_ = mkdtemp(pattern);
    scope_ = root_ / "com.quorvelrss.dev";
    fs::create_directories(scope_);
    std::ofstream(root_ / "secret.txt") << "outside";
    context_ = {"Quorvel RSS", "0.1.0", scope_};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Answers through a table of the shell's operations alone, tasks run inline.
  Outcome call(const std::string& name, Json args = Json::object()) {
    // Running tasks inline lets a command made with as_task, such as opener.open_url, reply before
    // `answer` is returned.
    const auto bridge = CommandBridge::make({builtin_commands(context_, open_requests_)},
                                            [](std::function<void()> task) { task(); });
    EXPECT_TRUE(bridge) << bridge.error();
    Outcome answer = Outcome::failure("no reply");
    bridge->handle({name, std::move(args), [&](const Outcome& o) { answer = o; }});
    return answer;
  }

  fs::path root_, scope_;
  BuiltinContext context_;
  OpenRequests open_requests_;
};

TEST_F(BuiltinOps, EveryOperationIsNamedAsBuiltinAndHostCommandsAreNotAmongThem) {
  for (const Command& command : builtin_commands(context_, open_requests_)) {
    EXPECT_TRUE(command.name.starts_with(kBuiltinPrefix)) << command.name;
  }
  // A name without the prefix is merely unknown to this table; unknown names under the prefix are
  // answered with "not allowed" instead.
  EXPECT_EQ(call("load_app_data").error, "command load_app_data not found");
}

TEST_F(BuiltinOps, WriteContentsAreTextOrBytes) {
  // 104 and 105 are the bytes of "hi".
  EXPECT_TRUE(
      call("builtin:fs.write_file", {{"path", "b"}, {"contents", Json::parse("[104,105]")}}).ok);
  EXPECT_EQ(call("builtin:fs.read_text_file", {{"path", "b"}}).value(), "hi");
  EXPECT_EQ(call("builtin:fs.write_file", {{"path", "b"}}).error,
            "invalid args `contents` for command `builtin:fs.write_file`: command "
            "builtin:fs.write_file missing required key contents");
  // 256 does not fit in a byte. Contents are checked before the file is replaced, so `b` still
  // reads "hi" afterwards.
  EXPECT_EQ(
      call("builtin:fs.write_file", {{"path", "b"}, {"contents", Json::parse("[1,256]")}}).error,
      "invalid args `contents` for command `builtin:fs.write_file`: invalid type: sequence, "
      "expected a string or a list of bytes");
  EXPECT_EQ(call("builtin:fs.read_text_file", {{"path", "b"}}).value(), "hi");
}

TEST_F(BuiltinOps, NameVersionAndFileRoundTripInsideTheScope) {
  EXPECT_EQ(call("builtin:app.name").value(), "Quorvel RSS");
  EXPECT_EQ(call("builtin:app.version").value(), "0.1.0");
  EXPECT_EQ(call("builtin:app.data_dir").value(), scope_.string());
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "note.txt"}}).value(), false);
  EXPECT_TRUE(call("builtin:fs.write_text_file", {{"path", "note.txt"}, {"contents", "héllo"}}).ok);
  // An absolute path is accepted when it starts with the scope.
  EXPECT_EQ(call("builtin:fs.read_text_file", {{"path", (scope_ / "note.txt").string()}}).value(),
            "héllo");
  // Five characters but six bytes, as "é" takes two in UTF-8; read_file answers with one array
  // element per byte.
  EXPECT_EQ(call("builtin:fs.read_file", {{"path", "note.txt"}}).value().size(), 6u);
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "note.txt"}}).value(), true);
}

TEST_F(BuiltinOps, NoDataDirectoryIsAnError) {
  context_.file_scope.reset();
  const Outcome answer = call("builtin:app.data_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Failed to get app data directory");
}

TEST_F(BuiltinOps, PathsThatLeaveTheScopeAreRefused) {
  fs::create_symlink(root_ / "secret.txt", scope_ / "link.txt");
  fs::create_directory_symlink(root_, scope_ / "up");
  // The paths fail at different steps. "a/../../secret.txt" folds to "../secret.txt" and is
  // refused on paper; link.txt and up/secret.txt look harmless on paper and are stopped when their
  // absolute links are resolved; "." and the scope's own path resolve to the scope folder, which
  // is not a valid target either.
  for (const std::string& path :
       {std::string("../secret.txt"), (root_ / "secret.txt").string(), std::string("link.txt"),
        std::string("up/secret.txt"), std::string("a/../../secret.txt"), std::string("/etc/passwd"),
        std::string("."), scope_.string(), std::string("")}) {
    for (const char* op : {"builtin:fs.read_text_file", "builtin:fs.exists"}) {
      const Outcome answer = call(op, {{"path", path}});
      EXPECT_FALSE(answer.ok) << op << " " << path;
    }
    EXPECT_FALSE(call("builtin:fs.write_text_file", {{"path", path}, {"contents", "x"}}).ok)
        << path;
  }
  std::ifstream in(root_ / "secret.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "outside");
}

TEST_F(BuiltinOps, ReadingAFolderAnswersWithAnError) {
  fs::create_directories(scope_ / "sub");
  for (const char* op : {"builtin:fs.read_text_file", "builtin:fs.read_file"}) {
    // A folder can be opened for reading, so the error comes from the type check that read_file
    // makes before it reads. fs.exists counts folders as existing.
    const Outcome answer = call(op, {{"path", "sub"}});
    EXPECT_FALSE(answer.ok) << op;
    EXPECT_EQ(answer.error, "failed to read file: Is a directory (os error 21)") << op;
  }
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "sub"}}).value(), true);
}

TEST_F(BuiltinOps, PathsResolveAgainstTheRealFileSystem) {
  fs::create_directories(scope_ / "sub");
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "s.txt") << "outside";
  std::ofstream(scope_ / "note.txt") << "inside";
  fs::create_directory_symlink(root_ / "outside", scope_ / "link");
  // A relative link back to the scope itself, so here/here/note.txt is note.txt, while here/..
  // would climb out.
  fs::create_directory_symlink("sub/..", scope_ / "here");
  // Its target is inside the scope, yet it is refused: an absolute link fails with EXDEV wherever
  // it points.
  fs::create_symlink(scope_ / "note.txt", scope_ / "absolute");
  // Points to itself, so resolving it ends only at the limit on links followed.
  fs::create_symlink("loop", scope_ / "loop");
  const int scope_fd = open(scope_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(scope_fd, 0);

  // What each path gives: the text read, or the errno.
  const struct {
    const char* path;
    std::variant<const char*, int> expected;
  } cases[] = {
      {"note.txt", "inside"},
      {"./sub/../note.txt", "inside"},
      {"here/here/note.txt", "inside"},
      {"x/../note.txt", ENOENT},  // a missing folder is not folded away
      {"x/../link/s.txt", ENOENT},
      {"sub/../link/s.txt", EXDEV},
      {"link/s.txt", EXDEV},
      {"absolute", EXDEV},  // absolute links are not followed
      {"../secret.txt", EXDEV},
      {"sub/../../secret.txt", EXDEV},
      {"here/../secret.txt", EXDEV},
      {"loop", ELOOP},
      {"note.txt/x", ENOTDIR},
  };
  // Both ways of resolving must agree on each case, down to the errno, so that behaviour does not
  // depend on whether the kernel has openat2.
  for (const bool kernel : {true, false}) {
    for (const auto& c : cases) {
      const auto fd = open_in_scope(scope_fd, c.path, O_RDONLY, kernel);
      const char* how = kernel ? " (kernel)" : " (walk)";
      if (const auto* text = std::get_if<const char*>(&c.expected)) {
        ASSERT_TRUE(fd) << c.path << how;
        char buffer[16] = {};
        // One byte stays unread so that the zeroed buffer is still terminated for the comparison
        // below.
        EXPECT_EQ(read(fd->get(), buffer, sizeof buffer - 1), static_cast<ssize_t>(strlen(*text)));
        EXPECT_STREQ(buffer, *text) << c.path;
      } else {
        ASSERT_FALSE(fd) << c.path << how;
        EXPECT_EQ(fd.error().code, std::get<int>(c.expected)) << c.path << how;
      }
    }
  }
  close(scope_fd);

  // The same paths through the commands. x/../link/s.txt must not be folded to link/s.txt: x is
  // missing, so the write fails on the file and again on its parent folder. new.txt does not exist
  // yet, so it shows that no file is created through the link.
  for (const char* path :
       {"x/../link/s.txt", "sub/../link/s.txt", "link/s.txt", "sub/../link/new.txt"}) {
    EXPECT_FALSE(call("builtin:fs.read_text_file", {{"path", path}}).ok) << path;
    EXPECT_FALSE(call("builtin:fs.write_text_file", {{"path", path}, {"contents", "x"}}).ok)
        << path;
  }
  // A path that leads outside is an error rather than false, so the answer does not tell whether
  // the file exists.
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "link/s.txt"}}).error,
            "path link/s.txt is outside the allowed scope");
  EXPECT_FALSE(fs::exists(root_ / "outside" / "new.txt"));
  std::ifstream in(root_ / "outside" / "s.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "outside");

  // A link that stays inside is written through, and stays a link.
  fs::create_symlink("note.txt", scope_ / "alias");
  // The write goes to the path of the file that alias resolves to, note.txt, and not to the name
  // alias; that is why the link survives.
  EXPECT_TRUE(call("builtin:fs.write_text_file", {{"path", "alias"}, {"contents", "new"}}).ok);
  EXPECT_TRUE(fs::is_symlink(scope_ / "alias"));
  EXPECT_EQ(call("builtin:fs.read_text_file", {{"path", "note.txt"}}).value(), "new");
}

TEST_F(BuiltinOps, EveryOtherOperationIsRefused) {
  // Names match exactly: the bare prefix and the upper-case FS.exists are refused like operations
  // that were never listed.
  for (const char* op :
       {"builtin:window.set_title", "builtin:fs.remove", "builtin:fs.read_dir",
        "builtin:shell.execute", "builtin:http.fetch", "builtin:", "builtin:FS.exists"}) {
    const Outcome answer = call(op, {{"path", "x"}});
    EXPECT_FALSE(answer.ok) << op;
    EXPECT_NE(answer.error.find("not allowed"), std::string::npos) << op;
  }
}

TEST_F(BuiltinOps, LinkOpeningFollowsTheLinkPattern) {
  // The command calls open_url without a recording launcher, so this test keeps to a link that is
  // refused before anything is launched.
  const Outcome answer = call("builtin:opener.open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error.rfind("Failed to open URL: ", 0), 0u);
}

}  // namespace
}  // namespace quorvel
