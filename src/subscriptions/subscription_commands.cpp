#include "subscriptions/subscription_commands.hpp"

#include <chrono>

#include "subscriptions/discovery.hpp"
#include "subscriptions/subscription_files.hpp"

namespace quorvel::subscriptions {

namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

FileChoice opml_choice(FileChoice::Mode mode, const char* title) {
  return {mode, title, "subscriptions.opml", "OPML files", {"*.opml", "*.xml"}};
}

// The import reads a file the user picks (or the one opened with the
// program) off the main thread; a cancelled chooser answers null.
void import_opml(const FilePicker& picker, bool opened_file, ReplyRoute reply) {
  const auto read = [reply](std::optional<std::filesystem::path> file) {
    if (!file) return reply(Outcome::success(nullptr));
    // Guarded like every task: running out of memory answers with an error.
    run_task(spawn_detached_task, "import_opml", reply,
             [file = *file] { return import_opml_file(file); });
  };
  if (opened_file) return read(picker.take_opened_file());
  picker.choose(opml_choice(FileChoice::Mode::open, "Import Subscriptions"), read);
}

void export_opml(const FilePicker& picker, const std::string& data, ReplyRoute reply) {
  picker.choose(opml_choice(FileChoice::Mode::save, "Export Subscriptions"),
                [reply, data](std::optional<std::filesystem::path> file) {
                  if (!file) return reply(Outcome::success(nullptr));
                  reply(export_opml_file(*file, data, unix_now()));
                });
}

}  // namespace

CommandList subscription_commands(FilePicker picker) {
  return {
      as_task("discover_feed",
              [](const CommandArgs& args) { return discover_feed(args.text("url")); }),
      // {"openedFile": true}: the file handed to the program, not the chooser.
      with_deferred_reply("import_opml",
                          [picker](const CommandArgs& args, ReplyRoute reply) {
                            import_opml(picker, args.is_true("openedFile"), std::move(reply));
                          }),
      with_deferred_reply("export_opml",
                          [picker](const CommandArgs& args, ReplyRoute reply) {
                            export_opml(picker, args.text("data"), std::move(reply));
                          }),
  };
}

void update_subscriptions_mirror(const std::filesystem::path& dir, const std::string& data) {
  (void)write_subscriptions_mirror(dir, data, unix_now());
}

}  // namespace quorvel::subscriptions
