#include "app/platform/monitor.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/platform/app_handle.hpp"
#include "core/hash/sha256.hpp"
#include "core/logging/log.hpp"
#include "core/text/unicode.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

namespace {
constexpr std::chrono::milliseconds refresh_delay{150};
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string monitor_id(std::string_view source) { return std::string(monitor_id_prefix) + hash::sha256_hex(source); }

std::optional<std::string> edid_product_name(std::span<const std::uint8_t> edid) {
  // Four 18-byte descriptors from byte 54; a display descriptor starts with three zero bytes.
  if (edid.size() < 128) return std::nullopt;
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != 0xFC) continue;
    std::string name;
    for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i) name += static_cast<char>(edid[i]);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
  }
  return std::nullopt;
}

std::vector<MonitorInfo> build_monitor_inventory(const MonitorReading& reading) {
  std::vector<const MonitorRecord*> order;
  for (const auto& m : reading.monitors) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](const MonitorRecord* a, const MonitorRecord* b) {
    if (a->bounds.y != b->bounds.y) return a->bounds.y < b->bounds.y;
    if (a->bounds.x != b->bounds.x) return a->bounds.x < b->bounds.x;
    return a->device_name.value_or("") < b->device_name.value_or("");
  });
  std::vector<MonitorInfo> out;
  for (const MonitorRecord* m : order) {
    std::string source;
    std::optional<std::string> friendly;
    if (m->device_path && !m->device_path->empty()) {
      source = *m->device_path;
      friendly = m->friendly_name;
    } else if (m->device_name) {
      source = *m->device_name;
      friendly = m->device_name;
    } else {
      source = std::to_string(m->bounds.x) + "," + std::to_string(m->bounds.y);
    }
    MonitorInfo info;
    info.id = monitor_id(source);
    if (friendly && !text::trim_white_space(*friendly).empty()) info.label = *friendly;
    else if (m->device_name) info.label = *m->device_name;
    else info.label = std::to_string(m->bounds.w) + "\u00D7" + std::to_string(m->bounds.h);
    info.x = m->bounds.x;
    info.y = m->bounds.y;
    info.width = m->bounds.w;
    info.height = m->bounds.h;
    info.work_area = m->work_area;
    info.scale_factor = m->scale_factor;
    info.primary = reading.primary && reading.primary->bounds == m->bounds &&
                   reading.primary->device_name == m->device_name;
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<MonitorInfo> find_monitor_by_id(std::optional<std::string_view> id, const std::vector<MonitorInfo>& inventory) {
  if (!id) return std::nullopt;
  for (const auto& m : inventory)
    if (m.id == *id) return m;
  return std::nullopt;
}

std::vector<MonitorInfo> MonitorInventory::query_monitor_inventory(NativeWindow own_proxy) {
  auto reading = backend_.read_monitors(own_proxy);
  if (!reading) {
    logging::error(monitor_target, "failed to read the X11 monitor list", {{"error", reading.error().full_text()}});
    return {};
  }
  return build_monitor_inventory(*reading);
}

boost::asio::awaitable<void> refresh_monitor_topology(MonitorInventory& inventory, AppHandle app,
                                                      NativeWindow own_proxy, std::uint64_t generation) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, refresh_delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // A later display change spawned a newer task: only the newest goes on.
  if (inventory.refresh_generation() != generation) co_return;
  auto monitors = inventory.query_monitor_inventory(own_proxy);
  if (monitors.empty()) {
    logging::error(monitor_target, "failed to refresh the monitor inventory");
    co_return;
  }
  if (!app.apply_monitor_topology) {
    logging::debug(monitor_target, "monitor inventory refreshed; no surface manager takes it yet",
                   {{"monitors", monitors.size()}});
    co_return;
  }
  Result applied = co_await app.apply_monitor_topology(std::move(monitors), "topology");
  if (!applied)
    logging::error(monitor_target, "failed to apply the monitor layout change", {{"error", applied.error().message()}});
}

void MonitorInventory::spawn_monitor_topology_refresh(const AppHandle& app, NativeWindow own_proxy) {
  const std::uint64_t generation = generation_.fetch_add(1) + 1;
  if (!app.spawn) {
    logging::debug(monitor_target, "display changed; no task runtime to refresh the monitor inventory on");
    return;
  }
  app.spawn(refresh_monitor_topology(*this, app, own_proxy, generation));
}

}  // namespace plivor::app::platform
