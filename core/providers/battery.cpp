/*
 * Turns the raw attributes of a power supply entry into battery readings, then into payload
 * values, and puts the payloads in a repeatable order. battery_info takes the kernel's micro-unit
 * integers, prefers a directly reported figure and otherwise derives it from energy or charge
 * values. battery_device then rescales that result. A missing float travels through both steps as
 * NaN, while missing times and cycle counts stay empty optionals. No state is kept between calls.
 */
#include "core/providers/battery.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

namespace plivor::providers {

namespace {

constexpr float not_provided = std::numeric_limits<float>::quiet_NaN();

using Attr = std::optional<std::int64_t>;

// a / b, or nothing when either is not provided; NaN for a division by 0.
std::optional<double> ratio(const Attr& a, const Attr& b) {
  if (!a || !b) return std::nullopt;
  // A zero divisor yields a value, not an empty optional, so callers that test for emptiness don't
  // go on to their next fallback: energy_full = 0 gives NaN even when the charge pair is usable.
  if (*b == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(*a) / static_cast<double>(*b);
}

float narrowed(std::optional<double> value) { return value ? static_cast<float>(*value) : not_provided; }

// The match is exact and case-sensitive. A missing status equals none of the strings and so ends
// as unknown, like any other text.
BatteryState state_of(const std::optional<std::string>& status) {
  if (status == "Charging") return BatteryState::charging;
  if (status == "Discharging") return BatteryState::discharging;
  if (status == "Full") return BatteryState::full;
  return BatteryState::unknown;
}

// IEEE 754 total order as an unsigned key.
std::uint32_t total_order(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  // Flipping all bits of a negative reverses its order, and setting the top bit of a positive
  // lifts it above them: -1.0f (0xBF800000) becomes 0x407FFFFF, 1.0f (0x3F800000) becomes
  // 0xBF800000. A positive quiet NaN lands above infinity. Plain < on floats would break the
  // strict weak ordering that sorting requires once a NaN appears.
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

std::optional<std::uint32_t> total_order(const std::optional<float>& f) {
  return f ? std::optional(total_order(*f)) : std::nullopt;
}

auto sort_key(const BatteryDeviceData& b) {
  // std::optional orders an empty value first.
  return std::make_tuple(total_order(b.charge_percent), total_order(b.health_percent), b.cycle_count,
                         static_cast<int>(b.state), b.is_charging, total_order(b.time_till_empty),
                         total_order(b.time_till_full), total_order(b.power_consumption), total_order(b.voltage));
}

}  // namespace

const std::vector<PowerSupplyNumber> power_supply_numbers = {
    {"capacity", &PowerSupplyAttributes::capacity},
    {"energy_now", &PowerSupplyAttributes::energy_now},
    {"energy_full", &PowerSupplyAttributes::energy_full},
    {"energy_full_design", &PowerSupplyAttributes::energy_full_design},
    {"charge_now", &PowerSupplyAttributes::charge_now},
    {"charge_full", &PowerSupplyAttributes::charge_full},
    {"charge_full_design", &PowerSupplyAttributes::charge_full_design},
    {"cycle_count", &PowerSupplyAttributes::cycle_count},
    {"power_now", &PowerSupplyAttributes::power_now},
    {"current_now", &PowerSupplyAttributes::current_now},
    {"voltage_now", &PowerSupplyAttributes::voltage_now},
    {"time_to_empty_now", &PowerSupplyAttributes::time_to_empty_now},
    {"time_to_full_now", &PowerSupplyAttributes::time_to_full_now},
};

// An empty type never equals "Battery", so an entry without one is rejected.
bool is_present_battery(const PowerSupplyAttributes& a) { return a.type == "Battery" && a.present != "0"; }

BatteryInfo battery_info(const PowerSupplyAttributes& a) {
  BatteryInfo info;
  std::optional<double> charge;
  if (a.capacity) charge = static_cast<double>(*a.capacity) / 100.0;
  if (!charge) charge = ratio(a.energy_now, a.energy_full);
  if (!charge) charge = ratio(a.charge_now, a.charge_full);
  info.state_of_charge = narrowed(charge);

  auto health = ratio(a.energy_full, a.energy_full_design);
  if (!health) health = ratio(a.charge_full, a.charge_full_design);
  info.state_of_health = narrowed(health);

  // The range is checked before the cast, which would otherwise wrap: -1 would become 4294967295.
  // A count outside it is left absent.
  if (a.cycle_count && *a.cycle_count >= 0 && *a.cycle_count <= UINT32_MAX)
    info.cycle_count = static_cast<std::uint32_t>(*a.cycle_count);

  // Watts from µW, else from µA × µV.
  std::optional<double> rate;
  // power_now keeps its sign, while the product is made positive. Converting to double before
  // multiplying avoids integer overflow: 1,500,000 µA × 12,000,000 µV = 1.8e13, which is 18 W.
  if (a.power_now) rate = static_cast<double>(*a.power_now) / 1e6;
  else if (a.current_now && a.voltage_now)
    rate = std::fabs(static_cast<double>(*a.current_now) * static_cast<double>(*a.voltage_now)) / 1e12;
  info.energy_rate_w = narrowed(rate);
  info.voltage_v = a.voltage_now ? static_cast<float>(static_cast<double>(*a.voltage_now) / 1e6) : not_provided;
  info.state = state_of(a.status);

  // Hours left from energy (µWh over W) or, without it, charge (µAh over µA).
  auto hours = [&](const Attr& energy, const Attr& charge_amount) -> std::optional<double> {
    // 30,000,000 µWh at 15 W gives 2 hours, or 7200 s. When energy is known but the rate is
    // missing or not positive, there is no estimate, as the charge branch requires energy to be
    // absent.
    if (energy && rate && *rate > 0) return static_cast<double>(*energy) / 1e6 / *rate;
    if (!energy && charge_amount && a.current_now && *a.current_now != 0)
      return static_cast<double>(*charge_amount) / std::fabs(static_cast<double>(*a.current_now));
    return std::nullopt;
  };
  auto seconds = [](std::optional<double> h) -> std::optional<float> {
    // Drops negative results, such as when the present amount exceeds the full one.
    if (!h || !std::isfinite(*h) || *h < 0) return std::nullopt;
    return static_cast<float>(*h * 3600.0);
  };
  auto difference = [](const Attr& full, const Attr& now) -> Attr {
    if (!full || !now) return std::nullopt;
    return *full - *now;
  };
  // A reported time is used whatever the state; an estimate is made only while discharging, and
  // the one below only while charging.
  if (a.time_to_empty_now) info.time_to_empty_s = static_cast<float>(*a.time_to_empty_now);
  else if (info.state == BatteryState::discharging) info.time_to_empty_s = seconds(hours(a.energy_now, a.charge_now));
  if (a.time_to_full_now) info.time_to_full_s = static_cast<float>(*a.time_to_full_now);
  else if (info.state == BatteryState::charging)
    info.time_to_full_s = seconds(hours(difference(a.energy_full, a.energy_now), difference(a.charge_full, a.charge_now)));
  return info;
}

BatteryDeviceData battery_device(const BatteryInfo& info) {
  // The single-precision value of 1 / 0.001.
  constexpr float ms_per_second = 999.99994f;
  BatteryDeviceData out;
  // NaN stays NaN through these multiplications, so an unprovided value needs no test here.
  out.charge_percent = info.state_of_charge * 100.0f;
  out.health_percent = info.state_of_health * 100.0f;
  out.cycle_count = info.cycle_count;
  out.state = info.state;
  out.is_charging = info.state == BatteryState::charging;
  if (info.time_to_empty_s) out.time_till_empty = *info.time_to_empty_s * ms_per_second;
  if (info.time_to_full_s) out.time_till_full = *info.time_to_full_s * ms_per_second;
  out.power_consumption = info.energy_rate_w;
  out.voltage = info.voltage_v;
  return out;
}

void sort_batteries(std::vector<BatteryDeviceData>& batteries) {
  std::stable_sort(batteries.begin(), batteries.end(),
                   [](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
}

}  // namespace plivor::providers
