// The host's log lines.
#pragma once

#include <string_view>

namespace plivor::app::host {

enum class LogLevel { debug, info, warn, error };
void host_log(LogLevel level, std::string_view message);

}  // namespace plivor::app::host
