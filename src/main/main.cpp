// The host's entry: register the command handler, hand the fixed
// configuration and the command line (feed links, OPML files) to the window
// shell and run its event loop.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bridge/command_bridge.hpp"
#include "items/item_commands.hpp"
#include "links/link_opener.hpp"
#include "main/app_config.hpp"
#include "main/window_icon.hpp"
#include "shell/shell.hpp"
#include "store/app_data_store.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;

  const auto data_dir = [] { return app_data_dir(config::kIdentifier); };
  // Saves cut short by a crash or a kill leave their temporary files.
  if (const auto dir = data_dir()) remove_stale_temp_files(*dir / kAppDataFileName);
  // Opens while the window comes up; the first item command waits for it.
  items::ItemCommands item_commands(data_dir());
  items::ItemCommands* const items = &item_commands;
  const CommandBridge bridge(
      CommandBodies{
          .load_app_data = [data_dir] { return load_app_data(data_dir()); },
          .save_app_data =
              [data_dir](const std::string& data) { return save_app_data(data_dir(), data); },
          .open_url = [](const std::string& url) { return open_url(url); },
          .fetch_rss_feed =
              [items](const std::string& url, const std::string& feed_id) {
                return items->fetch_rss_feed(url, feed_id);
              },
          .load_stored_items = [items](
                                   const std::string& feed_id,
                                   int limit) { return items->load_stored_items(feed_id, limit); },
          .feed_status =
              [items](const std::string& feed_id) { return items->feed_status(feed_id); },
          .mark_items_read = [items](
                                 const std::string& feed_id, const std::vector<std::string>& ids,
                                 bool read) { return items->mark_items_read(feed_id, ids, read); },
          .mark_feed_read =
              [items](const std::string& feed_id) { return items->mark_feed_read(feed_id); },
          .refresh_feed =
              [items](const std::string& url, const std::string& feed_id) {
                return items->refresh_feed(url, feed_id);
              },
          .keep_stored_feeds =
              [items](const std::vector<std::string>& feed_ids) {
                return items->keep_stored_feeds(feed_ids);
              },
          .item_store_notice = [items] { return items->item_store_notice(); },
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

  const std::string failure =
      run_shell(app, [&bridge](CommandCall call) { bridge.handle(std::move(call)); });
  if (!failure.empty()) {
    std::fprintf(stderr, "error while running the application: %s\n", failure.c_str());
    return EXIT_FAILURE;
  }
  // Tasks still waiting on the network must not outlive the process's
  // teardown; nothing is written at exit.
  std::fflush(nullptr);
  _exit(EXIT_SUCCESS);
}
