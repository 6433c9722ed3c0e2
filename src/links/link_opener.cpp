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

// The refusal of a link that is not a web link, naming its scheme when it
// has a plain one ("mailto:"); the rest of the link is not repeated.
std::string refusal(const std::string& url) {
  const std::string kNotAllowed = "Failed to open URL: this kind of link is not allowed";
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 32) return kNotAllowed;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return kNotAllowed;
  }
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme == "http" || scheme == "https") return kNotAllowed;  // a web link, malformed
  return "Failed to open URL: only web links (http and https) are opened, not " +
         url.substr(0, colon + 1) + " links";
}

}  // namespace

bool link_allowed(const std::string& text) {
  static const char* const kPrefixes[] = {"http://", "https://"};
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
  if (!link_allowed(url)) return Outcome::failure(refusal(url));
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
