/*
 * Chooses the next step after the web process ends, and builds the fallback page as a string. Both
 * recovery methods work on one count of ends in a row, so a failed reload and a second end lead to
 * the same stage. The caller must carry out the returned step, since nothing is loaded here.
 */
#include "shell/web_process_recovery.hpp"

namespace quorvel {

RecoveryStep WebProcessRecovery::on_terminated(Clock::time_point now) {
  // A gap of exactly calm_ still counts as in a row. With 30 s, ends at 15 s and 60 s are 45 s
  // apart, so the second starts over with a reload.
  if (ends_in_a_row_ == 0 || now - last_end_ > calm_) ends_in_a_row_ = 0;
  last_end_ = now;
  switch (++ends_in_a_row_) {
    case 1:
      return RecoveryStep::reload;
    case 2:
      return RecoveryStep::show_error_page;
    default:
      // Even the plain page did not stay up: loading it again would loop.
      return RecoveryStep::give_up;
  }
}

RecoveryStep WebProcessRecovery::on_reload_failed() {
  // A count of 2 or more means the error page step was already returned.
  if (ends_in_a_row_ >= 2) return RecoveryStep::give_up;
  // Raising the count to 2 makes a further end within calm_ the third, which gives up.
  ends_in_a_row_ = 2;
  return RecoveryStep::show_error_page;
}

namespace {

std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string error_page_html(const std::string& reason, const std::string& data_folder) {
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Quorvel RSS Reader</title><style>"
      "body{font:16px/1.5 system-ui,sans-serif;margin:3em auto;max-width:36em;padding:0 1em;"
      "color:#222;background:#fff}h1{font-size:1.4em}code{word-break:break-all}"
      "</style></head><body><main><h1>The window cannot show its page</h1><p id=\"reason\">" +
      escape_html(reason) + "</p>";
  if (!data_folder.empty()) {
    html += "<p>Your feeds and tiles are safe: they are kept in <code>" + escape_html(data_folder) +
            "</code>.</p>";
  }
  html += "<p>Close the window and start Quorvel RSS again.</p></main></body></html>";
  return html;
}

}  // namespace quorvel
