#include "core/config/audio.hpp"

namespace plivor::config {

float effective_plugin_volume(const AudioConfig& audio, std::string_view plugin_id, std::uint8_t requested,
                              bool popup_sound) {
  std::uint8_t plugin_level = 100;
  bool plugin_muted = false;
  if (auto it = audio.plugins.find(std::string(plugin_id)); it != audio.plugins.end()) {
    plugin_level = it->second.volume;
    plugin_muted = it->second.muted;
  }
  if (audio.muted || plugin_muted) return 0.0f;
  if (popup_sound && !audio.notification_sounds) return 0.0f;
  // Both products are exact in a float (at most 255^3); only the division rounds.
  float product = static_cast<float>(plugin_level) * static_cast<float>(audio.volume);
  product = product * static_cast<float>(requested);
  return product / 1000000.0f;
}

}  // namespace plivor::config
