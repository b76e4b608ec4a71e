// The audio section: the levels of the sounds the program plays for plugins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace plivor::config {

struct AudioLevel {
  std::uint8_t volume = 100;
  bool muted = false;

  bool operator==(const AudioLevel&) const = default;
};

struct AudioConfig {
  std::uint8_t volume = 100;
  bool muted = false;
  bool notification_sounds = true;
  std::map<std::string, AudioLevel> plugins;  // ordered by the bytes of the plugin id

  bool operator==(const AudioConfig&) const = default;
};

// The gain (0.0 to 1.0 with every value in range) of one sound of `plugin_id`. Any thread.
float effective_plugin_volume(const AudioConfig& audio, std::string_view plugin_id, std::uint8_t requested,
                              bool popup_sound);

}  // namespace plivor::config
