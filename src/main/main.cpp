// The host's entry: register the command handler, hand the fixed
// configuration and the command line (feed links, OPML files) to the window
// shell and run its event loop.

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bridge/command_bridge.hpp"
#include "feeds/http_client.hpp"
#include "items/item_commands.hpp"
#include "links/link_opener.hpp"
#include "main/app_config.hpp"
#include "main/window_icon.hpp"
#include "shell/engine_options.hpp"
#include "shell/shell.hpp"
#include "store/app_data_store.hpp"
#include "subscriptions/discovery.hpp"
#include "subscriptions/subscription_files.hpp"

using namespace quorvel;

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
// program) off the main thread, guarded like every task: running out of
// memory answers with an error; a cancelled chooser answers null.
void import_opml(bool opened_file, ReplyRoute reply) {
  const auto read = [reply](std::optional<std::filesystem::path> file) {
    if (!file) return reply(Outcome::success(nullptr));
    run_task(spawn_detached_task, "import_opml", reply,
             [file = *file] { return subscriptions::import_opml_file(file); });
  };
  if (opened_file) return read(take_opened_opml_file());
  choose_file(opml_choice(FileChoice::Mode::open, "Import Subscriptions"), read);
}

void export_opml(const std::string& data, ReplyRoute reply) {
  choose_file(opml_choice(FileChoice::Mode::save, "Export Subscriptions"),
              [reply, data](std::optional<std::filesystem::path> file) {
                if (!file) return reply(Outcome::success(nullptr));
                reply(subscriptions::export_opml_file(*file, data, unix_now()));
              });
}

}  // namespace

int main(int argc, char** argv) {
  set_web_engine_options();
  // Each command runs on a thread of its own, and glibc would give each
  // thread an arena of its own (up to 8 per core) whose pages stay with the
  // process after the thread ends: 20 feeds fetched at once cost 5 MB more.
  mallopt(M_ARENA_MAX, 2);

  const auto data_dir = [] { return app_data_dir(config::kIdentifier); };
  // Saves cut short by a crash or a kill leave their temporary files.
  if (const auto dir = data_dir()) {
    remove_stale_temp_files(*dir / kAppDataFileName);
    remove_stale_temp_files(*dir / subscriptions::kMirrorFileName);
  }
  // Opens while the window comes up; the first item command waits for it.
  items::ItemCommands item_commands(data_dir());
  items::ItemCommands* const items = &item_commands;
  const CommandBridge bridge(
      CommandBodies{
          .load_app_data = [data_dir] { return load_app_data(data_dir()); },
          .save_app_data =
              [data_dir](const std::string& data) {
                const auto dir = data_dir();
                Outcome saved = save_app_data(dir, data);
                // A copy of the subscriptions in a standard file; the
                // document stays the one that counts, so its save stands
                // even when the copy cannot be written.
                if (saved.ok) {
                  (void)subscriptions::write_subscriptions_mirror(*dir, data, unix_now());
                }
                return saved;
              },
          .open_url = [](const std::string& url) { return open_url(url); },
          .fetch_rss_feed =
              [items](const std::string& url, const std::string& feed_id,
                      std::optional<int> limit) {
                return items->fetch_rss_feed(url, feed_id, limit);
              },
          .load_stored_items = [items](
                                   const std::string& feed_id,
                                   int limit) { return items->load_stored_items(feed_id, limit); },
          .load_stored_feeds = [items](
                                   const std::optional<std::vector<std::string>>& feed_ids,
                                   int limit) { return items->load_stored_feeds(feed_ids, limit); },
          .feed_status =
              [items](const std::string& feed_id) { return items->feed_status(feed_id); },
          .mark_items_read = [items](
                                 const std::string& feed_id, const std::vector<std::string>& ids,
                                 bool read) { return items->mark_items_read(feed_id, ids, read); },
          .mark_feed_read =
              [items](const std::string& feed_id) { return items->mark_feed_read(feed_id); },
          .refresh_feed =
              [items](const std::string& url, const std::string& feed_id,
                      std::optional<int> limit) {
                return items->refresh_feed(url, feed_id, limit);
              },
          .keep_stored_feeds =
              [items](const std::vector<std::string>& feed_ids) {
                return items->keep_stored_feeds(feed_ids);
              },
          .item_store_notice = [items] { return items->item_store_notice(); },
          .discover_feed = [](const std::string& url) { return subscriptions::discover_feed(url); },
          .import_opml = import_opml,
          .export_opml = export_opml,
      },
      spawn_detached_task);

  AppConfig app;
  app.product_name = config::kProductName;
  app.version = config::kVersion;
  app.identifier = config::kIdentifier;
  app.description = config::kDescription;
  app.window = WindowConfig{config::kWindowLabel,
                            config::kWindowTitle,
                            config::kStartDocument,
                            config::kWindowWidth,
                            config::kWindowHeight,
                            config::kWindowMinWidth,
                            config::kWindowMinHeight,
                            true,
                            true,
                            config::kGpuCompositing};
  app.files = kEmbeddedFiles;
  app.file_count = kEmbeddedFileCount;
  app.icon_rgba = kWindowIconRgba;
  app.icon_size = kWindowIconSize;
  app.file_scope = data_dir;
  app.arguments.assign(argv + 1, argv + argc);

  const Expected<void> ran = run_shell(app, [&bridge](CommandCall call) {
    // The page's first command comes once its document is on its way, well
    // before it asks for a feed: libcurl loads meanwhile on a thread of its
    // own instead of in the dynamic loader before the window.
    feeds::preload_http_client();
    bridge.handle(std::move(call));
  });
  if (!ran) {
    std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
    return EXIT_FAILURE;
  }
  // Tasks still waiting on the network must not outlive the process's
  // teardown; nothing is written at exit.
  std::fflush(nullptr);
  _exit(EXIT_SUCCESS);
}
