// A frame a window refused, told to the plugin that drew it. Only a pinned flyout may hold an
// embedded player, so a frame the overlay refuses belongs to the plugin of the open flyout; its
// log gets one line a refused address, at most `max_lines` for one opening of a flyout.
//
// Threads: the main thread only (the host's policy callback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace plivor::app::surfaces {
class SurfaceManager;
}

namespace plivor::app::plugin_desktop {

// The plugin id of a tile key "plugin:<plugin id>:<tile id>", or none.
std::optional<std::string> plugin_of_tile_key(std::string_view key);

class RefusedFrames {
 public:
  static constexpr std::size_t max_lines = 8;
  explicit RefusedFrames(std::filesystem::path logs_dir) : logs_dir_(std::move(logs_dir)) {}
  void report(surfaces::SurfaceManager& manager, std::string_view label, std::string_view url);

 private:
  std::filesystem::path logs_dir_;
  std::uint64_t generation_ = 0;
  std::set<std::string> told_;
};

}  // namespace plivor::app::plugin_desktop
