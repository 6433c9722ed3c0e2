// The native file chooser of the GTK backend (GtkFileChooserNative: GTK's
// own dialog, or the desktop portal's inside a sandbox).

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "shell/shell.hpp"

namespace quorvel {

namespace {

using Answer = std::function<void(std::optional<std::filesystem::path>)>;

// The parent for the dialog, or null when no window is visible. GTK's list of toplevels also holds
// popups such as menus and tooltips, hence the check of the window type. Only the list is freed
// here; the windows stay GTK's.
GtkWindow* main_window() {
  g_autoptr(GList) windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) &&
        gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) {
      return window;
    }
  }
  return nullptr;
}

// The answer a test has written down, when a WebDriver session drives the
// program; none otherwise.
std::optional<std::optional<std::filesystem::path>> test_answer() {
  // The outer optional says whether a test answers at all, the inner one what it answers: none
  // outside means show the dialog, none inside means the user cancelled.
  const char* file = std::getenv("QUORVEL_TEST_FILE_CHOICE");
  if (!file || !std::getenv("WEBKIT_INSPECTOR_SERVER")) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // A file that cannot be opened leaves the line empty as well, so it also counts as a cancelled
  // choice.
  if (line.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(line);
}

// Lives on the heap from choose_file until the response, and carries the reference to the dialog
// that on_response gives up.
struct PendingChoice {
  GtkFileChooserNative* dialog;
  Answer answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the ownership that choose_file handed to the signal, so this may run only once for
  // each dialog.
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // The name is null for a choice without a local path, which is then answered like a cancelled
    // one.
    if (path) chosen = std::filesystem::path(path);
  }
  g_object_unref(pending->dialog);
  pending->answer(std::move(chosen));
}

}  // namespace

// Returns before the choice is made; the answer is called later from the main loop, with none if
// the user cancels.
void choose_file(const FileChoice& choice, Answer answer) {
  if (auto written = test_answer()) {
    // Answered later, as the dialog would be.
    auto* pending = new std::pair<Answer, std::optional<std::filesystem::path>>(
        std::move(answer), std::move(*written));
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<Answer, std::optional<std::filesystem::path>>> owned(
              static_cast<std::pair<Answer, std::optional<std::filesystem::path>>*>(data));
          owned->first(std::move(owned->second));
          // Removes the idle source after one run; the pair is freed on return, so a second run
          // would use a dead pointer.
          return G_SOURCE_REMOVE;
        },
        pending);
    return;
  }
  const bool save = choice.mode == FileChoice::Mode::save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      choice.title.c_str(), main_window(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!choice.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
    }
  }
  // "All files" is offered only beside a narrower filter; without patterns the chooser gets no
  // filter at all.
  if (!choice.filter_patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();  // owned by the chooser
    gtk_file_filter_set_name(filter, choice.filter_name.c_str());
    for (const std::string& pattern : choice.filter_patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
  auto* pending = new PendingChoice{dialog, std::move(answer)};
  // Connected before the dialog is shown, since showing does not wait for the user and the
  // response is the only way back to the answer.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorvel
