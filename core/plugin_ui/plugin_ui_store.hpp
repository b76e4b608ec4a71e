// The plugin UI store: the last tile, hover and flyout HTML of every plugin tile, with one
// delivered flag for the bar and one for the overlay, so a window is handed (by its doorbell or
// its take) only what it has not been handed yet. Popup HTML never enters it.
//
// Threads: any. PluginUiCache's one mutex guards the whole state; with() runs a caller's work
// under it. The mutex has no failed state. When the surface lifecycle lock is needed too, it is
// taken first.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plugins/runtime/plugin_events.hpp"

namespace plivor::plugin_ui {

// The three texts compared byte by byte, in this order.
struct PluginUiKey {
  std::string plugin_id;
  std::string tile_id;
  std::string target;  // tile, hover or flyout
  auto operator<=>(const PluginUiKey&) const = default;
};

struct PluginUiEntry {
  std::string html;
  bool bar_delivered = false;
  bool overlay_delivered = false;
};

// The open flyout as the surfaces record it: tile key "plugin:<pluginId>:<tileId>".
struct OpenFlyout {
  std::string tile_id;
  std::uint64_t generation = 0;
  std::string mode = "peek";  // peek or pinned
  bool preserve_content = false;
};
// {generation, tileId, mode, preserveContent}
nlohmann::json flyout_request_json(const OpenFlyout& flyout);

// Which window takes items; the settings and notifications windows take none.
enum class UiWindow { bar, overlay, other };

struct FlyoutContent {
  std::optional<std::string> hover;
  std::optional<std::string> flyout;
};

// True when `text` is the tile key of this entry: "plugin:" + plugin id + ":" + tile id, split at
// the first ':' after the prefix.
bool parse_plugin_tile_key(const PluginUiKey& key, std::string_view text);

bool is_stored_target(std::string_view target);

class PluginUiState {
 public:
  void apply_event(const plugins::PluginEvent& event);
  bool has_pending_bar_item() const;
  bool has_pending_flyout_item(const std::optional<OpenFlyout>& flyout) const;
  // The items a window takes (PluginUiItem objects, key order); marks them delivered. The bar's
  // carry "seq", the count of the bar's hand-outs so far: a snapshot, a doorbell and a take can
  // cross on their way to the page, which keeps the newest of each surface.
  std::vector<nlohmann::json> select_plugin_ui_items(UiWindow window, const std::optional<OpenFlyout>& flyout);
  std::vector<nlohmann::json> take_bar_snapshot();
  void replace_persistent(const std::vector<plugins::UiSnapshotItem>& snapshot);
  FlyoutContent collect_flyout_content(std::string_view tile_key);
  void commit_flyout_delivery(std::string_view tile_key, std::uint64_t generation);
  void mark_all_undelivered();
  void clear_bar_delivered();

  const std::optional<std::uint64_t>& flyout_generation() const { return flyout_generation_; }
  const std::map<PluginUiKey, PluginUiEntry>& entries() const { return entries_; }

 private:
  std::optional<std::uint64_t> flyout_generation_;
  std::uint64_t bar_handouts_ = 0;
  std::map<PluginUiKey, PluginUiEntry> entries_;
};

class PluginUiCache {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(state_);
  }

 private:
  std::mutex mutex_;
  PluginUiState state_;
};

// A PluginUiItem: pluginId, tileId, target, html, and for the overlay the flyout's generation.
nlohmann::json plugin_ui_item(const PluginUiKey& key, const PluginUiEntry& entry,
                              std::optional<std::uint64_t> generation = std::nullopt);

}  // namespace plivor::plugin_ui
