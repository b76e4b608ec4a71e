// The monitor inventory: every connected monitor with a stable identifier made from its
// connector and EDID, a readable label, its bounds, work area and scale, in screen order; and
// the debounced refresh after display changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

inline constexpr std::string_view monitor_target = "plivor::platform::windows::monitor";
inline constexpr std::string_view monitor_id_prefix = "x11:";

struct MonitorInfo {
  std::string id;
  std::string label;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
  bool operator==(const MonitorInfo&) const = default;
};

// "x11:" and the lower-case hex SHA-256 of the identity source's bytes.
std::string monitor_id(std::string_view source);
// The display-product-name descriptor (0xFC) of an EDID base block, without its line feed and
// padding; none when the block has no such descriptor.
std::optional<std::string> edid_product_name(std::span<const std::uint8_t> edid);
std::string lower_hex(std::span<const std::uint8_t> bytes);

// Sorted by y, x and device name; ids, labels and the primary flag decided.
std::vector<MonitorInfo> build_monitor_inventory(const MonitorReading& reading);
std::optional<MonitorInfo> find_monitor_by_id(std::optional<std::string_view> id, const std::vector<MonitorInfo>& inventory);

struct AppHandle;
class MonitorInventory;

class MonitorInventory {
 public:
  explicit MonitorInventory(Backend& backend) : backend_(backend) {}

  // Never fails: an unreadable display system gives an empty list, logged. Any thread.
  std::vector<MonitorInfo> query_monitor_inventory(NativeWindow own_proxy = 0);
  // After a display change: the newest of a burst of requests, 150 ms after it, reads the
  // inventory again and hands it to the surface manager. Returns at once.
  void spawn_monitor_topology_refresh(const AppHandle& app, NativeWindow own_proxy);
  std::uint64_t refresh_generation() const { return generation_.load(); }

 private:
  Backend& backend_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace plivor::app::platform
