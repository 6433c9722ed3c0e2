#include "links/link_opener.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvel {

namespace {

// Unicode \w: alphabetic, marks, decimal digits, connector punctuation and
// join controls.
bool is_word_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL))
    return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool link_allowed(const std::string& text) {
  static const char* const kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  for (const char* prefix : kPrefixes) {
    const std::string_view p(prefix);
    if (text.compare(0, p.size(), p) != 0) continue;
    // One word character, then at least one more character that is not a
    // line feed (further word characters count too).
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = static_cast<int32_t>(p.size());
    if (i >= length) return false;
    UChar32 first;
    U8_NEXT(s, i, length, first);
    if (first < 0 || !is_word_char(first) || i >= length) return false;
    UChar32 second;
    U8_NEXT(s, i, length, second);
    return second != '\n';
  }
  return false;
}

Outcome open_url(const std::string& url, const DesktopLauncher& launch) {
  if (!link_allowed(url))
    return Outcome::failure("Failed to open URL: this kind of link is not allowed");
  if (url.find('\0') != std::string::npos) return Outcome::failure("Failed to open URL: IO error");
  // A line break or other control character could smuggle a second line or
  // argument past the handler; no link of the admitted kinds needs one.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f)
      return Outcome::failure("Failed to open URL: this kind of link is not allowed");
  }
  if (const Expected<void> launched = launch(url); !launched) {
    return Outcome::failure("Failed to open URL: " + launched.error());
  }
  return Outcome::success();
}

}  // namespace quorvel
