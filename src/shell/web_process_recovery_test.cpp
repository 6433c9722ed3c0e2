/*
 * Drives WebProcessRecovery with made-up time points, so no test waits for real time to pass, and
 * checks the escaping of the built-in page. Calls follow the order a window would make them in,
 * because every answer depends on the ends counted before it.
 */
#include "shell/web_process_recovery.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = WebProcessRecovery::Clock;

TEST(WebProcessRecovery, ReloadsOnceThenShowsTheErrorPageThenStops) {
  const Clock::time_point t0{};
  const struct {
    std::vector<Clock::duration> ends;  // times of the web process's ends
    std::vector<RecoveryStep> steps;
  } cases[] = {
      {{10s}, {RecoveryStep::reload}},
      {{10s, 15s}, {RecoveryStep::reload, RecoveryStep::show_error_page}},
      {{10s, 15s, 16s},
       {RecoveryStep::reload, RecoveryStep::show_error_page, RecoveryStep::give_up}},
      // Ends far apart are unrelated: each one reloads.
      {{10s, 50s, 100s}, {RecoveryStep::reload, RecoveryStep::reload, RecoveryStep::reload}},
      {{10s, 15s, 60s, 61s},
       {RecoveryStep::reload, RecoveryStep::show_error_page, RecoveryStep::reload,
        RecoveryStep::show_error_page}},
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps one case's count out of the next.
    WebProcessRecovery recovery(30s);
    std::vector<RecoveryStep> steps;
    for (const auto end : c.ends) steps.push_back(recovery.on_terminated(t0 + end));
    // The number of ends is printed to help find the failing case.
    EXPECT_EQ(steps, c.steps) << c.ends.size();
  }
}

TEST(WebProcessRecovery, AFailedReloadShowsTheErrorPageOnce) {
  WebProcessRecovery recovery(30s);
  EXPECT_EQ(recovery.on_terminated(Clock::time_point{} + 1s), RecoveryStep::reload);
  EXPECT_EQ(recovery.on_reload_failed(), RecoveryStep::show_error_page);
  EXPECT_EQ(recovery.on_reload_failed(), RecoveryStep::give_up);
  // The failed reload already set the count to 2, so this end, one second after the first, makes 3
  // and skips the error page.
  EXPECT_EQ(recovery.on_terminated(Clock::time_point{} + 2s), RecoveryStep::give_up);
}

TEST(ErrorPage, SaysWhyAndWhereTheFeedsAreWithMarkupEscaped) {
  const std::string html = error_page_html("It <crashed> & \"ended\".", "/home/a&b/<data>");
  EXPECT_NE(html.find("It &lt;crashed&gt; &amp; &quot;ended&quot;."), std::string::npos);
  EXPECT_NE(html.find("/home/a&amp;b/&lt;data&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<crashed>"), std::string::npos);
  // Without a folder the whole paragraph about the feeds is left out, not just the path.
  EXPECT_EQ(error_page_html("why", "").find("kept in"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
