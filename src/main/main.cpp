// The host's entry: list each subsystem's commands, hand them with the fixed
// configuration and the command line (feed links, OPML files) to the window
// shell and run its event loop. What happens before the first paint:
// docs/start-up.md.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/folder_lock.hpp"
#include "feeds/http_client.hpp"
#include "main/app_config.hpp"
#include "main/command_table.hpp"
#include "main/window_icon.hpp"
#include "shell/engine_options.hpp"
#include "shell/shell.hpp"
#include "store/app_data_store.hpp"
#include "subscriptions/subscription_files.hpp"

using namespace quorvel;

int main(int argc, char** argv) {
  set_web_engine_options();
  // Each command runs on a thread of its own, and glibc would give each
  // thread an arena of its own (up to 8 per core) whose pages stay with the
  // process after the thread ends: 20 feeds fetched at once cost 5 MB more.
  mallopt(M_ARENA_MAX, 2);

  const auto data_dir = [] { return app_data_dir(config::kIdentifier); };
  // Opened once this instance is the one that runs; the first item command waits for it.
  items::ItemCommands item_commands;
  std::vector<CommandList> commands =
      host_commands(data_dir, item_commands, {choose_file, take_opened_opml_file});
  // Held for the life of the process once this instance runs.
  FolderLock folder_lock;
  bool refused = false;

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
  app.start_primary = [&]() -> std::optional<std::string> {
    const auto dir = data_dir();
    if (dir) {
      auto lock = FolderLock::take(*dir, config::kDataFolderLockName);
      if (!lock) {
        // Two programs on one folder would each drop the other's changes at
        // their next save.
        refused = true;
        const std::string why = std::string(config::kProductName) +
                                " is already running with the data folder " + dir->string() +
                                ". Only one program at a time may use it, so that neither "
                                "drops the other's changes: close the other one first.";
        std::fprintf(stderr, "%s\n", why.c_str());
        return why;
      }
      folder_lock = std::move(*lock);
      // Saves cut short by a crash or a kill leave their temporary files;
      // with the folder held, no other program's save is under way.
      remove_stale_temp_files(*dir / kAppDataFileName);
      remove_stale_temp_files(*dir / subscriptions::kMirrorFileName);
    }
    // Opens while the window comes up.
    item_commands.open(dir);
    return std::nullopt;
  };

  // The page's first command comes once its document is on its way, well
  // before it asks for a feed: libcurl loads meanwhile on a thread of its
  // own instead of in the dynamic loader before the window.
  app.on_call = feeds::preload_http_client;

  const Expected<void> ran = run_shell(app, std::move(commands));
  if (!ran) {
    if (refused) {  // said already
      std::fflush(nullptr);
      _exit(EXIT_FAILURE);
    }
    std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
    return EXIT_FAILURE;
  }
  // Tasks still waiting on the network must not outlive the process's
  // teardown; nothing is written at exit.
  std::fflush(nullptr);
  _exit(EXIT_SUCCESS);
}
