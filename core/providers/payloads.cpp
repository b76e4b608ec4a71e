/*
 * Builds the JSON forms of the payloads in ordered objects, so keys come out in the order they are
 * assigned and moving an assignment changes the output. Floats pass through one helper that turns
 * values JSON cannot express into null. Nested lists are built first and moved into their parent.
 * The percentage helper at the end is plain arithmetic, apart from the conversions.
 */
#include "core/providers/payloads.hpp"

#include <cmath>

namespace plivor::providers {

using nlohmann::ordered_json;

std::string_view battery_state_name(BatteryState state) {
  switch (state) {
    case BatteryState::charging: return "charging";
    case BatteryState::discharging: return "discharging";
    case BatteryState::full: return "full";
    case BatteryState::empty: return "empty";
    // Shares the final return with any value outside the enumerators.
    case BatteryState::unknown: break;
  }
  return "unknown";
}

ordered_json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // Widening is exact, so 0.1f appears as 0.10000000149011612 and not as 0.1.
  return static_cast<double>(value);
}

namespace {

ordered_json optional_float(const std::optional<float>& value) { return value ? float_json(*value) : ordered_json(nullptr); }

}  // namespace

ordered_json to_json(const CpuData& data) {
  ordered_json per_core = ordered_json::array();
  per_core.get_ref<ordered_json::array_t&>().reserve(data.per_core.size());
  for (float usage : data.per_core) per_core.push_back(float_json(usage));
  ordered_json out = ordered_json::object();
  // An ordered object stores its pairs in a vector, so reserving room for the four keys avoids
  // regrowth.
  out.get_ref<ordered_json::object_t&>().reserve(4);
  out["usagePercent"] = float_json(data.usage_percent);
  out["perCore"] = std::move(per_core);
  // Derived from the list, so it cannot disagree with the length of perCore.
  out["coreCount"] = static_cast<std::uint64_t>(data.per_core.size());
  out["frequencyMhz"] = data.frequency_mhz;
  return out;
}

ordered_json to_json(const MemoryData& data) {
  ordered_json out = ordered_json::object();
  out.get_ref<ordered_json::object_t&>().reserve(5);
  out["usedBytes"] = data.used_bytes;
  out["totalBytes"] = data.total_bytes;
  out["usagePercent"] = float_json(data.usage_percent);
  out["swapUsedBytes"] = data.swap_used_bytes;
  out["swapTotalBytes"] = data.swap_total_bytes;
  return out;
}

ordered_json to_json(const std::vector<DiskMountData>& disks) {
  ordered_json out = ordered_json::array();
  for (const auto& disk : disks) {
    ordered_json entry = ordered_json::object();
    entry["mountPoint"] = disk.mount_point;
    entry["usedBytes"] = disk.used_bytes;
    entry["totalBytes"] = disk.total_bytes;
    entry["usagePercent"] = float_json(disk.usage_percent);
    out.push_back(std::move(entry));
  }
  return out;
}

ordered_json to_json(const NetworkData& data) {
  ordered_json out = ordered_json::object();
  out["rxBytesPerSec"] = data.rx_bytes_per_sec;
  out["txBytesPerSec"] = data.tx_bytes_per_sec;
  return out;
}

ordered_json to_json(const BatteryDeviceData& data) {
  ordered_json out = ordered_json::object();
  out["chargePercent"] = float_json(data.charge_percent);
  out["healthPercent"] = float_json(data.health_percent);
  // Null means no count was given, which differs from a count of 0; both arms are ordered_json
  // because the conditional needs one type.
  out["cycleCount"] = data.cycle_count ? ordered_json(static_cast<std::uint64_t>(*data.cycle_count)) : ordered_json(nullptr);
  out["state"] = battery_state_name(data.state);
  out["isCharging"] = data.is_charging;
  out["timeTillEmpty"] = optional_float(data.time_till_empty);
  out["timeTillFull"] = optional_float(data.time_till_full);
  out["powerConsumption"] = float_json(data.power_consumption);
  out["voltage"] = float_json(data.voltage);
  return out;
}

ordered_json to_json(const BatteryData& data) {
  ordered_json list = ordered_json::array();
  for (const auto& battery : data.batteries) list.push_back(to_json(battery));
  ordered_json out = ordered_json::object();
  out["batteries"] = std::move(list);
  return out;
}

float usage_percent(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return 0;
  // Dividing in doubles keeps the fraction: 1 of 4 gives 25, where integer division would give 0.
  // The result is not clamped, so 3 of 2 gives 150.
  return static_cast<float>(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

}  // namespace plivor::providers
