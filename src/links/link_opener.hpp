#pragma once
// The link opener: hands links from feeds to the desktop's default handler,
// but only web links (http and https). A feed chooses its links, and a
// mailto: or other link would hand the feed's text to another program (a
// mail client may honour "?attach=/etc/passwd").

#include <functional>
#include <string>

#include "common/expected.hpp"
#include "common/outcome.hpp"

namespace quorvel {

// Whether `text` matches the link pattern ^https?://\w.+ (Unicode word
// characters, case-sensitive).
bool link_allowed(const std::string& text);

// Opens a text with the desktop's default handler, or says why it could not.
using DesktopLauncher = std::function<Expected<void>(const std::string& link)>;

// The platform's launcher (GIO's default-handler launch on Linux).
Expected<void> launch_with_default_handler(const std::string& link);

Outcome open_url(const std::string& url,
                 const DesktopLauncher& launch = launch_with_default_handler);

}  // namespace quorvel
