// The user's preferred physical display (`layout.monitor`).
#pragma once

#include <string>

namespace plivor::config {

struct MonitorPreference {
  std::string id;     // the platform's identity of the display, opaque here
  std::string label;  // kept so a disconnected display stays recognisable

  bool operator==(const MonitorPreference&) const = default;
};

}  // namespace plivor::config
