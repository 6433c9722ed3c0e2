/*
 * Gathers the command lists of the store, link, item and subscription subsystems into one vector,
 * handing each factory only the dependencies it needs.
 */
#include "main/command_table.hpp"

#include "links/link_commands.hpp"

namespace quorvel {

std::vector<CommandList> host_commands(const DataDirectory& data_dir, items::ItemCommands& items,
                                       const subscriptions::FilePicker& picker) {
  return {
      store_commands(data_dir, subscriptions::update_subscriptions_mirror),
      link_commands(),
      items::item_command_list(items),
      subscriptions::subscription_commands(picker),
  };
}

}  // namespace quorvel
