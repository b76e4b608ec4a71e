/*
 * Joins the acceptance record to the window-facing commands and turns results into JSON. Accepting
 * runs in a fixed order: save, read the status back, announce it, answer with it. Only a failed
 * save makes the command fail.
 */
#include "core/legal/commands.hpp"

#include "core/logging/log.hpp"

namespace plivor::legal {

nlohmann::ordered_json legal_status_command(const std::filesystem::path& data_dir, std::string_view language) {
  return legal_status_json(build_legal_status(data_dir, language));
}

std::expected<nlohmann::ordered_json, std::string> legal_accept_command(const std::filesystem::path& data_dir,
                                                                        std::string_view language,
                                                                        const EmitEvent& emit,
                                                                        std::optional<std::uint64_t> accepted_at,
                                                                        const LegalLibrary& library) {
  // An error here returns before the log line and the event, so windows are not told of an
  // acceptance that was not stored.
  if (auto recorded = record_terms_acceptance(data_dir, accepted_at.value_or(now_epoch_ms()), library); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  // Built from the file just written instead of assumed, so the event and the answer both carry
  // what a later check would read.
  const LegalStatus status = build_legal_status(data_dir, language, library);
  logging::info(commands_log_target, "terms of use accepted", {{"version", status.terms_version}});
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["required"] = status.required;
  // An empty std::function would throw when called, so a missing emitter is treated as a failed
  // send.
  auto sent = emit ? emit(legal_changed_event, payload) : std::expected<void, std::string>(std::unexpected("no windows"));
  if (!sent) {
    logging::warn(commands_log_target,
                  "could not announce the accepted terms; the bar picks them up at the next start",
                  {{"error", sent.error()}});
  }
  return legal_status_json(status);
}

// Writes no record, so the gate stays as it was. The quit callback may be empty, in which case the
// call only logs and answers null.
nlohmann::ordered_json legal_decline_command(const std::function<void()>& spawn_quit_task) {
  logging::info(commands_log_target, "terms of use declined; quitting plivor");
  if (spawn_quit_task) spawn_quit_task();
  return nullptr;
}

}  // namespace plivor::legal
