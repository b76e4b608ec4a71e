/*
 * Checks the parts of the provider layer that clients see as text or that decide whether two
 * things count as the same: sampler identities, kind names, event form, payload equality and
 * payload JSON. A requested interval first becomes an effective one, which together with the kind
 * forms the sampler's key and its "kind:interval" name. The JSON checks compare whole strings, so
 * key order and number format are part of what they hold fixed.
 */
#include "core/providers/provider_kind.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/providers/payloads.hpp"
#include "core/providers/provider_event.hpp"

namespace plivor::providers {
namespace {

using nlohmann::ordered_json;

TEST(SamplerIdentity, FromKindAndEffectiveInterval) {
  struct Case {
    ProviderKind kind;
    std::uint64_t requested;
    std::string identity;
  };
  // A requested 0 stands for the kind's default: 2000 ms for cpu, 30000 for disk. The other
  // intervals here pass through unchanged.
  const Case cases[] = {
      {ProviderKind::cpu, 0, "cpu:2000"},        {ProviderKind::cpu, 2000, "cpu:2000"},
      {ProviderKind::network, 250, "network:250"}, {ProviderKind::disk, 3600000, "disk:3600000"},
      {ProviderKind::disk, 0, "disk:30000"},     {ProviderKind::battery, 0, "battery:5000"},
      {ProviderKind::media, 0, "media:1000"},    {ProviderKind::audio, 750, "audio:750"},
  };
  for (const auto& c : cases) {
    const SamplerKey key{effective_interval(c.kind, c.requested), c.kind};
    EXPECT_EQ(sampler_identity(key), c.identity);
  }
  // Asking for the default by 0 or by its number gives equal keys.
  EXPECT_EQ((SamplerKey{effective_interval(ProviderKind::cpu, 0), ProviderKind::cpu}),
            (SamplerKey{effective_interval(ProviderKind::cpu, 2000), ProviderKind::cpu}));
}

TEST(SamplerIdentity, KindNamesAreExact) {
  // Nothing is trimmed and letter case counts; a prefix or an extra character is refused too.
  for (const char* name : {"CPU", "cpu ", " cpu", "cpu1", "", "memor", "Memory"})
    EXPECT_FALSE(parse_provider_kind(name)) << name;
  EXPECT_EQ(parse_provider_kind("battery"), ProviderKind::battery);
}

TEST(ProviderEventForm, KeysInOrderAndTimestamps) {
  ProviderEvent event{"disk:30000", ProviderKind::disk, ordered_json::array(), 1700000000123};
  EXPECT_EQ(json::to_compact(to_json(event)), R"({"key":"disk:30000","kind":"disk","data":[],"tsMs":1700000000123})");
  using namespace std::chrono;
  // Times before the epoch give 0 instead of wrapping to a huge unsigned number. Fractions are cut
  // off: 1999 µs is 1 ms.
  EXPECT_EQ(unix_millis(system_clock::time_point{} - hours(24)), 0u);
  EXPECT_EQ(unix_millis(system_clock::time_point{} - microseconds(500)), 0u);
  EXPECT_EQ(unix_millis(system_clock::time_point{} + microseconds(1999)), 1u);
}

// The sampler's comparison of payloads: unsigned, negative and float numbers never equal each
// other; key order does not matter, array order does.
TEST(PayloadEquality, Typed) {
  struct Case {
    ordered_json a, b;
    bool equal;
  };
  // -1 against the largest unsigned value guards against comparing by converted bits, where the
  // two would match. 5 is equal in its signed and unsigned forms because neither is negative.
  const Case cases[] = {
      {ordered_json(1u), ordered_json(1.0), false},
      {ordered_json(0u), ordered_json(0.0), false},
      {ordered_json(-1), ordered_json(std::numeric_limits<std::uint64_t>::max()), false},
      {ordered_json(-1), ordered_json(-1.0), false},
      {ordered_json(5u), ordered_json(std::int64_t{5}), true},
      {ordered_json(0.5), ordered_json(0.5), true},
      {ordered_json::parse(R"({"a":1,"b":[1,2]})"), ordered_json::parse(R"({"b":[1,2],"a":1})"), true},
      {ordered_json::parse("[1,2]"), ordered_json::parse("[2,1]"), false},
      {ordered_json::parse(R"({"a":null})"), ordered_json::parse("{}"), false},
      {ordered_json::parse(R"({"usagePercent":12.5})"), ordered_json::parse(R"({"usagePercent":12.500000001})"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(json::strict_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
}

TEST(PayloadForms, DeclaredKeyOrderAndExactFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Floats are widened to double before writing, so 0.1f shows its exact value
  // 0.10000000149011612. NaN has no JSON form and becomes null. coreCount is the length of the
  // per-core list, here 3.
  EXPECT_EQ(json::to_compact(to_json(CpuData{nan, {0.1f, nan, 100.0f}, 2400})),
            R"({"usagePercent":null,"perCore":[0.10000000149011612,null,100.0],"coreCount":3,"frequencyMhz":2400})");
  EXPECT_EQ(json::to_compact(to_json(CpuData{})), R"({"usagePercent":0.0,"perCore":[],"coreCount":0,"frequencyMhz":0})");
  EXPECT_EQ(json::to_compact(to_json(MemoryData{1, 4, 25.0f, 0, 8})),
            R"({"usedBytes":1,"totalBytes":4,"usagePercent":25.0,"swapUsedBytes":0,"swapTotalBytes":8})");
  EXPECT_EQ(json::to_compact(to_json(std::vector<DiskMountData>{{"/", 1, 3, usage_percent(1, 3)}})),
            R"([{"mountPoint":"/","usedBytes":1,"totalBytes":3,"usagePercent":33.33333206176758}])");
  EXPECT_EQ(json::to_compact(to_json(NetworkData{0, 7})), R"({"rxBytesPerSec":0,"txBytesPerSec":7})");
  BatteryDeviceData b;
  // Infinity becomes null like NaN. Fields left at their defaults differ: healthPercent prints
  // 0.0, cycleCount null.
  b.charge_percent = std::numeric_limits<float>::infinity();
  b.time_till_empty = 3599999.75f;
  EXPECT_EQ(json::to_compact(to_json(BatteryData{{b}})),
            R"({"batteries":[{"chargePercent":null,"healthPercent":0.0,"cycleCount":null,"state":"unknown",)"
            R"("isCharging":false,"timeTillEmpty":3599999.75,"timeTillFull":null,"powerConsumption":0.0,"voltage":0.0}]})");
  // A total of 0 gives 0 %, without a division.
  EXPECT_EQ(usage_percent(5, 0), 0.0f);
}

}  // namespace
}  // namespace plivor::providers
