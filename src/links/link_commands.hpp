#pragma once
// The link opener's command: open_url, as a task, since the desktop's
// handler may take its time to start.

#include "bridge/command_bridge.hpp"
#include "links/link_opener.hpp"

namespace quorvel {

// `launch` hands an admitted link to the desktop (tests and the fuzz
// target pass one that reaches nothing).
CommandList link_commands(DesktopLauncher launch = launch_with_default_handler);

}  // namespace quorvel
