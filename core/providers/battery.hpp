// Batteries: what a /sys/class/power_supply entry provides, the battery information drawn from
// it, the battery payload's conversions and its fixed order. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/payloads.hpp"

namespace plivor::providers {

// The attribute files of one power supply entry; each is absent when not provided.
struct PowerSupplyAttributes {
  std::optional<std::string> type, present, status;  // trimmed
  std::optional<std::int64_t> capacity, energy_now, energy_full, energy_full_design, charge_now, charge_full,
      charge_full_design, cycle_count, power_now, current_now, voltage_now, time_to_empty_now, time_to_full_now;
};

// The numeric attributes by file name, in one table for the reader.
struct PowerSupplyNumber {
  const char* file;
  std::optional<std::int64_t> PowerSupplyAttributes::*member;
};
extern const std::vector<PowerSupplyNumber> power_supply_numbers;

// type "Battery" and present other than "0" (absent counts as present).
bool is_present_battery(const PowerSupplyAttributes& attributes);

// One battery as the battery information source describes it. Floats not provided are NaN.
struct BatteryInfo {
  float state_of_charge = 0;  // 0..1
  float state_of_health = 0;  // 0..1
  std::optional<std::uint32_t> cycle_count;
  BatteryState state = BatteryState::unknown;
  std::optional<float> time_to_empty_s;
  std::optional<float> time_to_full_s;
  float energy_rate_w = 0;
  float voltage_v = 0;
};

BatteryInfo battery_info(const PowerSupplyAttributes& attributes);

// Percentages, the charging flag and times in milliseconds (seconds × 999.99994f).
BatteryDeviceData battery_device(const BatteryInfo& info);

// Stable ascending order over every field in turn: floats by IEEE 754 total order, absent
// before present, states in declared order, false before true.
void sort_batteries(std::vector<BatteryDeviceData>& batteries);

}  // namespace plivor::providers
