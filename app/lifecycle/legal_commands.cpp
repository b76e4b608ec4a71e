/*
 * Registers three command bodies that share one heap copy of the dependencies, which lives as long
 * as a handler holds it. The handlers ignore the call's arguments and pass the data folder,
 * language or callbacks on to the legal functions.
 */
#include "app/lifecycle/legal_commands.hpp"

#include "core/json/value.hpp"

namespace plivor::app::lifecycle {

bool add_legal_commands(host::CommandDispatcher& dispatcher, LegalCommandDeps deps) {
  auto shared = std::make_shared<LegalCommandDeps>(std::move(deps));
  auto language = [shared] { return shared->config ? shared->config->current_config().language : std::string("en"); };
  // The host answers plain JSON values, so the status's member order is the host's.
  const bool status = dispatcher.add("legal_status", [shared, language](const nlohmann::json&, const host::CommandCall&)
                                                         -> host::CommandResult {
    return plivor::json::to_plain(legal::legal_status_command(shared->data_dir, language()));
  });
  const bool accept = dispatcher.add("legal_accept", [shared, language](const nlohmann::json&, const host::CommandCall&)
                                                         -> host::CommandResult {
    auto answer = legal::legal_accept_command(shared->data_dir, language(), shared->emit);
    // A failed acceptance becomes the command's own error.
    if (!answer) return std::unexpected(std::move(answer.error()));
    return plivor::json::to_plain(*answer);
  });
  const bool decline = dispatcher.add("legal_decline", [shared](const nlohmann::json&, const host::CommandCall&)
                                                           -> host::CommandResult {
    return nlohmann::json(legal::legal_decline_command(shared->spawn_quit_task));
  });
  // All three adds have run by now, so one taken name does not keep the others out; false can
  // therefore leave some of them registered.
  return status && accept && decline;
}

}  // namespace plivor::app::lifecycle
