// The payloads of the system kinds and their JSON forms: keys in declared order, 32-bit floats
// as their exact value widened to 64 bits (NaN and infinity as null), counts and byte figures
// as unsigned integers, absent values as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::providers {

struct CpuData {
  float usage_percent = 0;
  std::vector<float> per_core;
  std::uint64_t frequency_mhz = 0;
};

struct MemoryData {
  std::uint64_t used_bytes = 0;
  std::uint64_t total_bytes = 0;
  float usage_percent = 0;
  std::uint64_t swap_used_bytes = 0;
  std::uint64_t swap_total_bytes = 0;
};

struct DiskMountData {
  std::string mount_point;
  std::uint64_t used_bytes = 0;
  std::uint64_t total_bytes = 0;
  float usage_percent = 0;
};

struct NetworkData {
  std::uint64_t rx_bytes_per_sec = 0;
  std::uint64_t tx_bytes_per_sec = 0;
};

// In sort order.
enum class BatteryState { charging, discharging, full, empty, unknown };
std::string_view battery_state_name(BatteryState state);

struct BatteryDeviceData {
  float charge_percent = 0;
  float health_percent = 0;
  std::optional<std::uint32_t> cycle_count;
  BatteryState state = BatteryState::unknown;
  bool is_charging = false;
  std::optional<float> time_till_empty;  // milliseconds
  std::optional<float> time_till_full;   // milliseconds
  float power_consumption = 0;           // watts
  float voltage = 0;                     // volts
};

struct BatteryData {
  std::vector<BatteryDeviceData> batteries;
};

nlohmann::ordered_json float_json(float value);

nlohmann::ordered_json to_json(const CpuData& data);
nlohmann::ordered_json to_json(const MemoryData& data);
nlohmann::ordered_json to_json(const std::vector<DiskMountData>& disks);  // a bare array
nlohmann::ordered_json to_json(const NetworkData& data);
nlohmann::ordered_json to_json(const BatteryDeviceData& data);
nlohmann::ordered_json to_json(const BatteryData& data);

// used / total × 100 in doubles, narrowed; 0 for a total of 0.
float usage_percent(std::uint64_t used, std::uint64_t total);

}  // namespace plivor::providers
