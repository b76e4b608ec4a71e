/*
 * Forwards each host line to the core logger under one fixed target.
 */
#include "app/host/log.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::host {

void host_log(LogLevel level, std::string_view message) {
  // Indexed by the value of LogLevel, so both must keep the same order.
  static constexpr logging::Level levels[] = {logging::Level::debug, logging::Level::info, logging::Level::warn,
                                              logging::Level::error};
  logging::emit(levels[static_cast<int>(level)], "plivor::host", message);
}

}  // namespace plivor::app::host
