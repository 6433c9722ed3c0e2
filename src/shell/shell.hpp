#pragma once
// The window shell: opens the application's one window with its web view,
// serves the embedded front end under the program's own origin, carries
// commands from page script to the host and runs the event loop. This is the
// interface; each platform has one backend file (GTK/WebKitGTK on Linux).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "common/expected.hpp"
#include "shell/embedded_assets.hpp"

namespace quorvel {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_document;  // path within the embedded files
  int width = 0, height = 0;   // inner size at start, logical pixels
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool decorated = true;
  // GPU compositing in the web view (off: WebKit paints in software).
  bool gpu_compositing = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  const EmbeddedFile* files = nullptr;
  std::size_t file_count = 0;
  const std::uint8_t* icon_rgba = nullptr;  // icon_size² pixels, 4 bytes each
  int icon_size = 0;
  // Where the shell's built-in file operations may reach (none: nowhere).
  std::function<std::optional<std::filesystem::path>()> file_scope;
  // The command line after the program's name: feed links (feed:, feeds:,
  // http, https) and OPML files to open.
  std::vector<std::string> arguments;
  // Called on the main thread before each call from the page is dispatched.
  std::function<void()> on_call;
  // Called once, in the instance that runs the window (never in a start that
  // hands its arguments to a running one), before the window is made: what
  // belongs to one running program at a time is taken here. An answer is why
  // this instance must not run: the shell shows it in a message dialog, makes
  // no window, and run_shell fails with it.
  std::function<std::optional<std::string>()> start_primary;
};

// Builds the application and runs its event loop until the window closes.
// The page's calls go to one table of `commands` and the shell's own
// built-in operations. Fails with why the shell could not start (a command
// name listed twice among them is one reason).
//
// One instance per user session: when the program already runs, a second
// start hands its arguments to the first, which raises its window and passes
// the feed links and files on to the page as open requests; the second start
// then returns at once. The Linux backend does this with GtkApplication over
// D-Bus. On Windows the same contract is a named mutex holding the
// identifier: a second start finds the first window by its class, sends the
// command line in a WM_COPYDATA message, calls AllowSetForegroundWindow for
// it and exits; the first one brings itself to the front with
// SetForegroundWindow.
Expected<void> run_shell(const AppConfig& config, std::vector<CommandList> commands);

// A file the user picks in the desktop's own chooser: never a path typed
// into the page.
struct FileChoice {
  enum class Mode { open, save };
  Mode mode = Mode::open;
  std::string title;                         // of the chooser window
  std::string suggested_name;                // save: the name the field starts with
  std::string filter_name;                   // e.g. "OPML files"
  std::vector<std::string> filter_patterns;  // e.g. "*.opml"; all files are offered too
};

// Shows the native file chooser over the window (GTK's own, or the desktop
// portal's inside a sandbox) and calls `answer` on the main thread with the
// chosen path, or none when the user cancelled. Call on the main thread.
//
// For end-to-end tests only: when a WebDriver session started the program
// (WebKit automation is on) and QUORVEL_TEST_FILE_CHOICE names a file, no
// chooser is shown and the first line of that file is the answer (an empty
// line: cancelled). A program started any other way never reads it.
void choose_file(const FileChoice& choice,
                 std::function<void(std::optional<std::filesystem::path>)> answer);

// The OPML file handed to the program from outside (a file opened with it)
// that waits to be imported, once; none when there is none.
std::optional<std::filesystem::path> take_opened_opml_file();

}  // namespace quorvel
