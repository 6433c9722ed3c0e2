#pragma once
// Every list of the host's commands, one per subsystem: what the program
// hands to the window shell, which adds its own `builtin:` operations. The
// page's side of the same table is HostCommands in frontend/app/host.ts.

#include <vector>

#include "bridge/command_bridge.hpp"
#include "items/item_command_list.hpp"
#include "items/item_commands.hpp"
#include "store/store_commands.hpp"
#include "subscriptions/subscription_commands.hpp"

namespace quorvel {

// `items` outlives the commands.
std::vector<CommandList> host_commands(const DataDirectory& data_dir, items::ItemCommands& items,
                                       const subscriptions::FilePicker& picker);

}  // namespace quorvel
