#include "app/plugin_desktop/refused_frames.hpp"

#include <nlohmann/json.hpp>

#include "app/surfaces/surface_manager.hpp"
#include "core/plugins/runtime/plugin_log.hpp"

namespace plivor::app::plugin_desktop {

std::optional<std::string> plugin_of_tile_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const std::size_t colon = key.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  return std::string(key.substr(0, colon));
}

void RefusedFrames::report(surfaces::SurfaceManager& manager, std::string_view label, std::string_view url) {
  if (label != "overlay") return;
  auto open = manager.with_state([](surfaces::SurfaceState& s) -> std::optional<surfaces::FlyoutRequest> {
    if (!s.flyout) return std::nullopt;
    return s.flyout->request;
  });
  if (!open || !*open) return;
  const auto plugin = plugin_of_tile_key((*open)->tile_id);
  if (!plugin) return;
  if ((*open)->generation != generation_) {
    generation_ = (*open)->generation;
    told_.clear();
  }
  if (told_.size() >= max_lines || !told_.emplace(url).second) return;
  const nlohmann::json fields{{"url", url}, {"tile", (*open)->tile_id}};
  plugins::write_plugin_log(logs_dir_, *plugin, "warn", "core",
                            "a frame in the flyout was refused: only the https player page of an iframe with a title "
                            "loads, and nothing that page frames in turn",
                            &fields);
}

}  // namespace plivor::app::plugin_desktop
