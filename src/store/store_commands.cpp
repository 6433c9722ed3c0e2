/*
 * Binds the store's load and save functions to bridge commands; the lambdas hold their own copies
 * of data_dir and after_save, so the list may outlive this call.
 */
#include "store/store_commands.hpp"

#include "store/app_data_store.hpp"

namespace quorvel {

CommandList store_commands(DataDirectory data_dir, AfterSave after_save) {
  return {
      // Members of the argument object are ignored.
      on_window_thread("load_app_data",
                       [data_dir](const CommandArgs&) { return load_app_data(data_dir()); }),
      on_window_thread("save_app_data",
                       [data_dir, after_save](const CommandArgs& args) {
                         const std::string data = args.text("data");
                         const auto dir = data_dir();
                         Outcome saved = save_app_data(dir, data);
                         // An empty after_save is skipped, since calling an empty std::function
                         // throws.
                         if (saved.ok && after_save) after_save(*dir, data);
                         return saved;
                       }),
  };
}

}  // namespace quorvel
