#include "shell/builtin_ops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class BuiltinOps : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-builtin-XXXXXX";
    root_ = mkdtemp(pattern);
    scope_ = root_ / "com.quorvelrss.dev";
    fs::create_directories(scope_);
    std::ofstream(root_ / "secret.txt") << "outside";
    context_ = {"Quorvel RSS", "0.1.0", scope_, [](std::function<void()> task) { task(); }};
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome call(const std::string& name, Json args = Json::object()) {
    Outcome answer = Outcome::failure("no reply");
    CommandCall c{name, std::move(args), [&](const Outcome& o) { answer = o; }};
    EXPECT_TRUE(handle_builtin(c, context_));
    return answer;
  }

  fs::path root_, scope_;
  BuiltinContext context_;
};

TEST_F(BuiltinOps, HostCommandsAreLeftToTheHost) {
  CommandCall c{"load_app_data", Json::object(), [](const Outcome&) { FAIL(); }};
  EXPECT_FALSE(handle_builtin(c, context_));
}

TEST_F(BuiltinOps, NameVersionAndFileRoundTripInsideTheScope) {
  EXPECT_EQ(call("builtin:app.name").value, "Quorvel RSS");
  EXPECT_EQ(call("builtin:app.version").value, "0.1.0");
  EXPECT_EQ(call("builtin:app.data_dir").value, scope_.string());
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "note.txt"}}).value, false);
  EXPECT_TRUE(call("builtin:fs.write_text_file", {{"path", "note.txt"}, {"contents", "héllo"}}).ok);
  EXPECT_EQ(call("builtin:fs.read_text_file", {{"path", (scope_ / "note.txt").string()}}).value,
            "héllo");
  EXPECT_EQ(call("builtin:fs.read_file", {{"path", "note.txt"}}).value.size(), 6u);
  EXPECT_EQ(call("builtin:fs.exists", {{"path", "note.txt"}}).value, true);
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

TEST_F(BuiltinOps, EveryOtherOperationIsRefused) {
  for (const char* op :
       {"builtin:window.set_title", "builtin:fs.remove", "builtin:fs.read_dir",
        "builtin:shell.execute", "builtin:http.fetch", "builtin:", "builtin:FS.exists"}) {
    const Outcome answer = call(op, {{"path", "x"}});
    EXPECT_FALSE(answer.ok) << op;
    EXPECT_NE(answer.error.find("not allowed"), std::string::npos) << op;
  }
}

TEST_F(BuiltinOps, LinkOpeningFollowsTheLinkPattern) {
  const Outcome answer = call("builtin:opener.open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error.rfind("Failed to open URL: ", 0), 0u);
}

}  // namespace
}  // namespace quorvel
