// Linux backend of the default-handler launch: GIO picks the handler that the
// desktop's MIME associations name for the link's scheme and starts it.

#include <gio/gio.h>

#include "links/link_opener.hpp"

namespace quorvel {

Expected<void> launch_with_default_handler(const std::string& link) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error)) return {};
  return Unexpected(
      std::string(error && error->message && error->message[0] ? error->message : "IO error"));
}

}  // namespace quorvel
