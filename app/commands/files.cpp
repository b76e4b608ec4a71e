#include "app/commands/files.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::commands {

void reply_file_dialog(FileDialogChannel::Sender sender, FileDialogResult result) {
  if (!sender.send(std::move(result))) logging::debug(files_target, "file dialog caller closed");
}

}  // namespace plivor::app::commands
