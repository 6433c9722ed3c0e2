/*
 * Checks which links link_allowed admits and what open_url does with the rest. The pattern is
 * tested alone through a table of links and verdicts. The open_url tests pass in a launcher of
 * their own, so no desktop program starts and `launched` shows which links got through. A refusal
 * is therefore checked on two sides: the error text in the Outcome, and a launcher that was not
 * called.
 */
#include "links/link_opener.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(LinkPattern, AdmitsOnlyWebLinks) {
  const struct {
    std::string link;
    bool allowed;
  } cases[] = {
      {"https://example.com/a", true},
      {"http://example.com", true},
      {"https://ex", true},
      // A feed's mail and telephone links would hand its text to other programs.
      {"mailto:someone@example.com", false},
      {"mailto:x@y.test?attach=/etc/passwd", false},
      {"tel:+1555", false},
      {"tel:5551234", false},
      {"https://é.example", true},  // word characters are Unicode
      {"https://_x", true},
      {"https://a", false},  // needs one more character after the first
      {"https://", false},
      {"https:///etc/passwd", false},
      {"HTTPS://example.com", false},
      {"Mailto:a@b", false},
      {" https://example.com", false},
      {"https://a\nb", false},
      {"https://ab\n", true},
      {"", false},
      {"/relative/link", false},
      {"file:///etc/passwd", false},
      {"C:\\Windows\\notepad.exe", false},
      {"\\\\server\\share", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.link), c.allowed) << c.link;
}

TEST(OpenUrl, RefusedLinksNeverReachTheLauncher) {
  std::vector<std::string> launched;
  // Captures `launched` by reference, so the checks below see each call; the empty Expected it
  // returns means success.
  const DesktopLauncher record = [&](const std::string& link) {
    launched.push_back(link);
    return Expected<void>();
  };
  const Outcome refused = open_url("file:///etc/passwd", record);
  EXPECT_FALSE(refused.ok);
  // rfind with position 0 can match only at the start, so 0 means the text begins with the prefix.
  EXPECT_EQ(refused.error.rfind("Failed to open URL: ", 0), 0u);
  EXPECT_TRUE(launched.empty());

  // The length is given because a string made from the literal alone would end at the NUL: 10
  // characters, the NUL and 5 more make 16.
  EXPECT_EQ(open_url(std::string("https://ex\0ample", 16), record).error,
            "Failed to open URL: IO error");
  EXPECT_TRUE(launched.empty());

  const Outcome opened = open_url("https://example.com/x", record);
  EXPECT_TRUE(opened.ok);
  EXPECT_TRUE(opened.value().is_null());
  EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/x"});
}

TEST(OpenUrl, LinksOfOtherSchemesAreRefusedInWordsNamingTheScheme) {
  std::vector<std::string> launched;
  const DesktopLauncher record = [&](const std::string& link) {
    launched.push_back(link);
    return Expected<void>();
  };
  const struct {
    std::string link;
    std::string error;
  } cases[] = {
      {"mailto:x@y.test?attach=/etc/passwd",
       "Failed to open URL: only web links (http and https) are opened, not mailto: links"},
      {"tel:5551234",
       "Failed to open URL: only web links (http and https) are opened, not tel: links"},
      {"sms:5551234",
       "Failed to open URL: only web links (http and https) are opened, not sms: links"},
      {"file:///etc/passwd",
       "Failed to open URL: only web links (http and https) are opened, not file: links"},
      {"https:///etc/passwd", "Failed to open URL: this kind of link is not allowed"},
      {"/relative/link", "Failed to open URL: this kind of link is not allowed"},
      {"", "Failed to open URL: this kind of link is not allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_url(c.link, record).error, c.error) << c.link;
  EXPECT_TRUE(launched.empty());
}

TEST(OpenUrl, LinksHoldingControlCharactersAreRefused) {
  std::vector<std::string> launched;
  const DesktopLauncher record = [&](const std::string& link) {
    launched.push_back(link);
    return Expected<void>();
  };
  for (const std::string link :
       {"http://ab\nevil", "https://x/\r\nX: 1", "https://ab\n", "https://a\tb", "https://a\x1b[0m",
        "https://555\x7f", "https://x/\x1f", "https://x/\x01"}) {
    EXPECT_EQ(open_url(link, record).error, "Failed to open URL: this kind of link is not allowed")
        << link;
  }
  EXPECT_TRUE(launched.empty());
  // Characters just outside the control ranges pass.
  for (const std::string link : {"https://x/ y", "https://x/~", "https://x/\u0080\u00a0"}) {
    // Space (0x20) follows 0x1f, "~" (0x7e) comes just before 0x7f, and U+0080 just after it.
    EXPECT_TRUE(open_url(link, record).ok) << link;
  }
  EXPECT_EQ(launched.size(), 3u);
}

TEST(OpenUrl, LauncherFailureIsReportedWithThePrefix) {
  // The link has to be an admitted one, or the launcher's own error would never be reached.
  const Outcome failed = open_url("https://x.y/", [](const std::string&) -> Expected<void> {
    return Unexpected(std::string("no handler"));
  });
  EXPECT_EQ(failed.error, "Failed to open URL: no handler");
}

}  // namespace
}  // namespace quorvel
