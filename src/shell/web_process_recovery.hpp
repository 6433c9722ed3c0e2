#pragma once
// What the window does when WebKit's web process ends under it: reload the
// page once (the document is on disk, so nothing is lost); when it ends
// again soon after, or the reload fails, show a plain built-in page that
// says why instead of a blank window; after that, stop trying.

#include <chrono>
#include <string>

namespace quorvel {

enum class RecoveryStep { reload, show_error_page, give_up };

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends further apart than `calm` count as unrelated: each gets a reload.
  explicit WebProcessRecovery(Clock::duration calm = std::chrono::seconds(30)) : calm_(calm) {}

  // The web process ended at `now`.
  RecoveryStep on_terminated(Clock::time_point now);
  // The reload after an end failed to load: show the error page (once).
  RecoveryStep on_reload_failed();

 private:
  Clock::duration calm_;
  Clock::time_point last_end_{};
  int ends_in_a_row_ = 0;
};

// The built-in page shown when the window cannot show the program's page:
// `reason` says why; `data_folder` (may be empty) where the feeds are kept.
std::string error_page_html(const std::string& reason, const std::string& data_folder);

}  // namespace quorvel
