#include "links/link_commands.hpp"

namespace quorvel {

CommandList link_commands(DesktopLauncher launch) {
  return {
      as_task("open_url",
              [launch](const CommandArgs& args) { return open_url(args.text("url"), launch); }),
  };
}

}  // namespace quorvel
