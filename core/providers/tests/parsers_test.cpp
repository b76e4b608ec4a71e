/*
 * Feeds fixture files, literal text and hand-filled structs to the system providers and compares
 * figures, order and serialised form. CPU usage and network rates come from two successive
 * readings, so their first reading gives zero and serves as the baseline for the next. Those
 * calculations take their readings or instants as arguments, which lets the tests run without
 * sleeping. Battery attributes pass through battery_info and battery_device before they are sorted
 * or written as JSON.
 */
#include "core/providers/cpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/files/temp_dir.hpp"
#include "core/json/writer.hpp"
#include "core/providers/battery.hpp"
#include "core/providers/disk.hpp"
#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/memory.hpp"
#include "core/providers/network.hpp"
#include "core/providers/provider_sources.hpp"
#include "core/providers/system_source.hpp"
#include "core/providers/tests/fake_sources.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::providers {
namespace {

namespace fs = std::filesystem;

fs::path fixtures() { return fs::path(plivor::source_dir()) / "core" / "providers" / "tests" / "fixtures"; }

// A fixture that can't be opened reads as an empty string without an error, so a misspelt name
// shows up as failed figures in the test that uses it.
std::string fixture(const std::string& name) {
  std::ifstream in(fixtures() / "proc" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProcStat, OfflineAndHotPluggedCpus) {
  const auto first = parse_proc_stat(fixture("stat"));
  ASSERT_TRUE(first.overall);
  EXPECT_EQ(first.overall->busy, 600u);
  EXPECT_EQ(first.overall->total, 2000u);
  std::vector<unsigned> numbers;
  // Each entry carries the CPU's own number. Position and number part ways as soon as one is
  // offline: the third entry here is cpu3.
  for (const auto& [n, t] : first.cpus) numbers.push_back(n);
  EXPECT_EQ(numbers, (std::vector<unsigned>{0, 1, 3}));  // cpu2 is offline

  CpuUsageTracker usage;
  usage.update(first);
  EXPECT_EQ(usage.overall(), 0.0f);  // nothing earlier to compare with
  usage.update(parse_proc_stat(fixture("stat-after")));
  // Overall: busy 600 -> 730, total 2000 -> 2210 (steal is busy, iowait is not).
  EXPECT_FLOAT_EQ(usage.overall(), static_cast<float>(100.0 * 130 / 210));
  // Sorted by number; cpu4 came online and has no earlier reading; "cpufoo" and the short line
  // are not CPU lines.
  const std::vector<std::pair<unsigned, float>> expected = {
      {0, 100.0f}, {1, 0.0f}, {3, 50.0f}, {4, 0.0f}};
  EXPECT_EQ(usage.per_cpu(), expected);

  // A reset forgets the earlier reading, so the same text counts as a first one and gives 0 again.
  usage.reset();
  usage.update(parse_proc_stat(fixture("stat-after")));
  EXPECT_EQ(usage.overall(), 0.0f);
}

// Each line is paired with the earlier reading of its own number, whichever lines came and went.
TEST(ProcStat, UsagePairsLinesByNumberAcrossChanges) {
  using Lines = std::vector<std::pair<unsigned, CpuTimes>>;
  // One update and the per-CPU usage expected right after it.
  struct Step {
    Lines lines;
    std::vector<std::pair<unsigned, float>> usage;
  };
  // Times are {busy, total}. In the second step cpu5 goes from 0 of 100 to 25 of 200, so 25 / 100
  // gives 25 %. In the third, cpu1 gains 100 busy out of 100 and shows 100 %. The empty step
  // clears every earlier reading, so cpu1 starts from 0 again in the last one.
  const std::vector<Step> steps = {
      {{{0, {0, 100}}, {2, {0, 100}}, {5, {0, 100}}}, {{0, 0.0f}, {2, 0.0f}, {5, 0.0f}}},
      // cpu2 left, cpu1 and cpu7 came: no earlier reading for them.
      {{{0, {50, 200}}, {1, {90, 200}}, {5, {25, 200}}, {7, {10, 20}}}, {{0, 50.0f}, {1, 0.0f}, {5, 25.0f}, {7, 0.0f}}},
      // cpu2 is back: its reading of two steps ago is forgotten.
      {{{1, {190, 300}}, {2, {50, 150}}, {7, {20, 30}}}, {{1, 100.0f}, {2, 0.0f}, {7, 100.0f}}},
      {{}, {}},
      {{{1, {200, 400}}}, {{1, 0.0f}}},
  };
  CpuUsageTracker usage;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The overall line is left out on purpose: per-CPU usage doesn't depend on it.
    usage.update(ProcStat{std::nullopt, steps[i].lines});
    EXPECT_EQ(usage.per_cpu(), steps[i].usage) << "step " << i;
  }
}

TEST(ProcStat, UsageBetweenReadings) {
  EXPECT_EQ(cpu_usage_between(CpuTimes{10, 100}, CpuTimes{10, 100}), 0.0f);        // no time passed
  // Both counters are lower than before. The result is 0 rather than a figure made from a wrapped
  // unsigned difference.
  EXPECT_EQ(cpu_usage_between(CpuTimes{10, 100}, CpuTimes{5, 50}), 0.0f);          // counters went back
  EXPECT_EQ(cpu_usage_between(std::nullopt, CpuTimes{5, 50}), 0.0f);
  EXPECT_EQ(cpu_usage_between(CpuTimes{0, 0}, CpuTimes{50, 200}), 25.0f);
}

TEST(CpuFrequency, CpuinfoAndCpufreq) {
  // Keyed by CPU number, so the gap at 2 stays a gap.
  const std::map<unsigned, std::uint64_t> expected = {{0, 2399}, {1, 3100}, {3, 800}};
  EXPECT_EQ(parse_cpuinfo_mhz(fixture("cpuinfo")), expected);
  // The kernel gives kHz. 2899999 / 1000 is cut to 2899, not rounded to 2900, and text that isn't
  // a number gives nothing instead of 0.
  EXPECT_EQ(parse_scaling_cur_freq_mhz("2899999\n"), 2899u);
  EXPECT_EQ(parse_scaling_cur_freq_mhz("<unknown>\n"), std::nullopt);
}

TEST(CpuRefreshSpacing, WaitsOutTheRemainder) {
  using namespace std::chrono;
  // Instants are plain values here. The delay is 200 ms less the time since the last refresh: 50
  // ms later 150 ms remain, and from 200 ms on the result stays at zero instead of going negative.
  const steady_clock::time_point t0{};
  EXPECT_EQ(cpu_refresh_delay(t0, t0), steady_clock::duration(milliseconds(200)));
  EXPECT_EQ(cpu_refresh_delay(t0, t0 + milliseconds(50)), steady_clock::duration(milliseconds(150)));
  EXPECT_EQ(cpu_refresh_delay(t0, t0 + milliseconds(200)), steady_clock::duration::zero());
  EXPECT_EQ(cpu_refresh_delay(t0, t0 + seconds(3)), steady_clock::duration::zero());
}

// The reads the hub takes on its loop never wait: not on a source of ordinary files, not on a
// held lock, not for the first CPU refresh or the 200 ms between two.
TEST(CpuRefreshSpacing, ReadsThatNeverWait) {
  testing::FakeSources fakes;
  auto& source = *fakes.sources.cpu_memory;
  EXPECT_FALSE(try_sample_memory(source)) << "a source of ordinary files";
  fakes.info->kernel_files = true;
  EXPECT_TRUE(try_sample_memory(source));
  EXPECT_FALSE(try_sample_cpu(source)) << "the first refresh";
  (void)sample_cpu(source);
  EXPECT_FALSE(try_sample_cpu(source)) << "within 200 ms of the last";
  // Dating the last refresh back replaces a real wait of 200 ms.
  source.last_cpu_refresh = std::chrono::steady_clock::now() - std::chrono::milliseconds(200);
  const int refreshes = fakes.info->cpu_refreshes;
  auto cpu = try_sample_cpu(source);
  ASSERT_TRUE(cpu);
  EXPECT_EQ(fakes.info->cpu_refreshes, refreshes + 1);
  EXPECT_EQ(cpu->per_core.size(), 2u);
  // Dated back once more, so that spacing can't be the reason for the refusals below and the held
  // lock must be.
  source.last_cpu_refresh = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  std::lock_guard held(source.mutex);
  // The tries run on a second thread, since the lock has to be held by somebody else for the
  // refusal to mean anything.
  std::thread other([&] {
    EXPECT_FALSE(try_sample_cpu(source));
    EXPECT_FALSE(try_sample_memory(source));
  });
  other.join();
}

// One buffer for files of every size, as a source keeps it: each read holds exactly its file,
// however much a larger one grew the buffer before.
TEST(KernelFile, ExactBytesInAReusedBufferAndItsRefusals) {
  files::TempDir root("plivor-kernel-file");
  // The large file is read first. Its 40,000 bytes grow the buffer, and any left over would show
  // after the ten bytes or so of the small one.
  const std::string large(40'000, 'x'), small = "cpu  1 2 3\n";
  for (const auto& [name, text] : {std::pair{"large", large}, std::pair{"small", small}}) std::ofstream(root.path() / name) << text;
  std::string buffer;
  ASSERT_TRUE(detail::read_kernel_file(root.path() / "large", buffer, 1 << 20).ok());
  EXPECT_EQ(buffer, large);
  ASSERT_TRUE(detail::read_kernel_file(root.path() / "small", buffer, 1 << 20).ok());
  EXPECT_EQ(buffer, small);
  // Files under /proc report a size of 0, so the length has to come from the bytes read. A NUL in
  // the buffer would mean it was not cut to that length.
  ASSERT_TRUE(detail::read_kernel_file("/proc/self/stat", buffer, 1 << 20).ok());
  EXPECT_EQ(buffer.find('\0'), std::string::npos);
  // The limit of 10,000 lies below the file's 40,000 bytes. The buffer is left empty, so neither
  // part of this file nor the previous content can be taken for a result.
  EXPECT_TRUE(detail::read_kernel_file(root.path() / "large", buffer, 10'000).too_large);
  EXPECT_TRUE(buffer.empty());
  // A folder is refused as not regular, while a missing file is told apart by its errno value.
  EXPECT_TRUE(detail::read_kernel_file(root.path(), buffer, 1 << 20).not_regular);
  EXPECT_EQ(detail::read_kernel_file(root.path() / "missing", buffer, 1 << 20).error, ENOENT);
}

TEST(SystemInfoSource, OnlyTheKernelsOwnRootsAreKernelFiles) {
  EXPECT_TRUE(make_system_info_source({})->reads_kernel_files());
  // The same layout under other roots holds ordinary files, whose reads may block. That answer is
  // what keeps the reads on the hub's loop away from them.
  SystemRoots fixture_roots{fixtures() / "proc", fixtures() / "sys", fixtures() / "sys"};
  EXPECT_FALSE(make_system_info_source(fixture_roots)->reads_kernel_files());
}

TEST(Meminfo, FiguresAndPayload) {
  const auto figures = parse_meminfo(fixture("meminfo"));
  // The file counts in kB of 1024 bytes; the figures are in bytes.
  EXPECT_EQ(figures.total, 16316412ull * 1024);
  EXPECT_EQ(figures.available, 8158206ull * 1024);
  EXPECT_EQ(figures.swap_total, 2097148ull * 1024);
  // Used swap is total less free: 2097148 - 1048574 kB.
  EXPECT_EQ(figures.swap_used, (2097148ull - 1048574) * 1024);
  const auto data = memory_data(figures);
  EXPECT_EQ(data.used_bytes, (16316412ull - 8158206) * 1024);
  EXPECT_EQ(data.usage_percent, static_cast<float>(100.0 * (16316412.0 - 8158206) / 16316412));
  // Without a memory total the percentage is 0 instead of a division by zero. Free swap above the
  // total likewise gives 0 used and doesn't wrap.
  EXPECT_EQ(memory_data(parse_meminfo("SwapTotal: 10 kB\nSwapFree: 20 kB\n")).usage_percent, 0.0f);
  EXPECT_EQ(parse_meminfo("SwapTotal: 10 kB\nSwapFree: 20 kB\n").swap_used, 0u);
}

TEST(Mounts, EscapesAndFieldOrder) {
  const auto mounts = parse_mounts(fixture("mounts"));
  ASSERT_EQ(mounts.size(), 7u);  // the line without a type is left out
  EXPECT_EQ(mounts[4].mount_point, "/media/My Disk");
  EXPECT_EQ(mounts[4].file_system, "vfat");
  EXPECT_EQ(mounts[6].mount_point, "/mnt/a\\b");
  // A backslash with three octal digits is decoded, so \012 becomes a newline. The lone \0 at the
  // end has too few digits and is kept as written.
  EXPECT_EQ(parse_mounts("a /x\\012y\\0 ext4 rw 0 0\n")[0].mount_point, "/x\ny\\0");
}

TEST(DiskList, FiltersAndByteOrder) {
  // Fields are mount point, file system, total and available. Entries with a total of 0 are left
  // out, and so are tmpfs and fuse.portal in whatever letter case.
  const std::vector<DiskInfo> disks = {
      {"/media/My Disk", "vfat", 1000, 250},
      {"/boot", "ext4", 500, 600},  // more available than total: used 0
      {"/run", "TmpFS", 100, 50},
      {"/proc", "proc", 0, 0},
      {"/empty", "ext4", 0, 0},
      {"/", "ext4", 4000, 1000},
      {"/\xff", "ext4", 10, 5},
      {"/portal", "FUSE.portal", 10, 5},
      {"/", "btrfs", 8, 4},  // a duplicate stays, after the first
  };
  std::vector<std::string> order;
  for (const auto& d : disk_list(disks)) order.push_back(d.mount_point + " " + std::to_string(d.used_bytes));
  // Used is total less available, so 1000 - 250 gives 750. The two "/" entries keep their given
  // order, which takes a stable sort. The byte 0xFF is not valid UTF-8 and comes out as the
  // replacement character U+FFFD.
  EXPECT_EQ(order, (std::vector<std::string>{"/ 3000", "/ 4", "/boot 0", "/media/My Disk 750", "/\xEF\xBF\xBD 5"}));
  EXPECT_TRUE(disk_list({{"/run", "tmpfs", 100, 1}, {"/x", "ext4", 0, 0}}).empty());
}

TEST(NetDev, LoopbackRuleAndSaturation) {
  const auto interfaces = parse_net_dev(fixture("net-dev"));
  std::vector<std::string> names;
  for (const auto& i : interfaces) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"lo", "LO", "MyLoopBack", "eth0", "eth1"}));
  EXPECT_EQ(interfaces[1].received, 1000u);
  EXPECT_EQ(interfaces[1].transmitted, 2000u);
  // LO counts (the exact names are case-sensitive); MyLoopBack does not.
  const auto totals = sum_traffic(interfaces);
  // The sum stops at the largest 64-bit value instead of wrapping to a small one, which would look
  // like a counter that went back.
  EXPECT_EQ(totals.received, UINT64_MAX);
  EXPECT_EQ(totals.transmitted, UINT64_MAX);
  // LO brings 1000 and 2000, eth1 the other 1000 and 3000, and MyLoopBack is skipped.
  const auto small = sum_traffic({interfaces[1], interfaces[2], interfaces[4]});
  EXPECT_EQ(small.received, 2000u);
  EXPECT_EQ(small.transmitted, 5000u);
  // "lo" and "lo0" match exactly, while "loopback" matches anywhere in the name and in any letter
  // case. "lo1" is therefore not a loopback name.
  for (const char* name : {"lo", "lo0", "LoopBack7", "veth-loopback"}) EXPECT_TRUE(is_loopback_interface(name)) << name;
  for (const char* name : {"LO", "Lo0", "lo1", "eth0", "loop"}) EXPECT_FALSE(is_loopback_interface(name)) << name;
}

TEST(NetworkRates, FirstZeroThenRates) {
  using namespace std::chrono;
  const steady_clock::time_point t0{};
  NetworkRateState state;
  // Counters are running totals. Each call compares them with the reading kept in state and then
  // replaces it, so the order of the calls below matters.
  auto rates = [&](std::uint64_t rx, std::uint64_t tx, steady_clock::duration at) {
    const auto d = network_rates(state, {rx, tx}, t0 + at);
    return std::to_string(d.rx_bytes_per_sec) + "/" + std::to_string(d.tx_bytes_per_sec);
  };
  EXPECT_EQ(rates(1000, 1000, seconds(1)), "0/0");
  // 2000 bytes in 2 s give 1000; 3 bytes in 2 s give 1.5, written as 2.
  EXPECT_EQ(rates(3000, 1003, seconds(3)), "1000/2");       // 1.5 rounds away from zero
  EXPECT_EQ(rates(2000, 1004, seconds(4)), "0/1");          // received went down: 0, not huge
  EXPECT_EQ(rates(2000, 1005, seconds(4)), "0/0");          // no time passed
  // Nearly 2^64 bytes within one nanosecond is more per second than 64 bits hold, so the rate
  // stops at the maximum.
  EXPECT_EQ(rates(UINT64_MAX, 1005, seconds(4) + nanoseconds(1)), "18446744073709551615/0");
  EXPECT_EQ(state.received, UINT64_MAX);
}

TEST(BatteryReader, FakePowerSupplyFolder) {
  SystemRoots roots;
  roots.power_supply = fixtures() / "power_supply";
  auto batteries = make_battery_reader(roots)->read_batteries();
  ASSERT_TRUE(batteries) << batteries.error();
  // Directory order isn't fixed, so the list is sorted before its text is compared.
  sort_batteries(*batteries);
  EXPECT_EQ(json::to_compact(to_json(BatteryData{*batteries})),
            R"({"batteries":[)"
            R"({"chargePercent":40.0,"healthPercent":null,"cycleCount":null,"state":"discharging","isCharging":false,)"
            R"("timeTillEmpty":3599999.75,"timeTillFull":null,"powerConsumption":16.5,"voltage":11.0},)"
            R"({"chargePercent":100.0,"healthPercent":90.90909576416016,"cycleCount":12,"state":"full","isCharging":false,)"
            R"("timeTillEmpty":null,"timeTillFull":null,"powerConsumption":0.0,"voltage":12.600000381469727}]})");

  roots.power_supply = fixtures() / "power_supply_sparse";
  // Attributes without a file come out as null and don't fail the read.
  auto sparse = make_battery_reader(roots)->read_batteries();
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_EQ(json::to_compact(to_json(BatteryData{*sparse})),
            R"({"batteries":[{"chargePercent":75.0,"healthPercent":null,"cycleCount":null,"state":"unknown",)"
            R"("isCharging":false,"timeTillEmpty":null,"timeTillFull":null,"powerConsumption":null,"voltage":null}]})");

  roots.power_supply = fixtures() / "missing";
  auto missing = make_battery_reader(roots)->read_batteries();
  // A missing folder is an error that names the path, so it can't be mistaken for a machine
  // without batteries.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), roots.power_supply.string() + ": No such file or directory");
}

TEST(BatteryReader, UnreadableAttributeFailsTheRead) {
  files::TempDir root("plivor-power");
  // The attribute exists but can't be read as a file. That fails the whole read, unlike an absent
  // one: after the folder is removed below, the same battery reads fine without a status.
  fs::create_directories(root.path() / "BAT0" / "status");  // a folder where a file belongs
  std::ofstream(root.path() / "BAT0" / "type") << "Battery\n";
  SystemRoots roots;
  roots.power_supply = root.path();
  auto read = make_battery_reader(roots)->read_batteries();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), (root.path() / "BAT0" / "status").string() + ": not a regular file");
  fs::remove(root.path() / "BAT0" / "status");
  ASSERT_TRUE(make_battery_reader(roots)->read_batteries());
}

TEST(BatteryInfo, ConversionsAndEstimates) {
  PowerSupplyAttributes a;
  a.type = "Battery";
  a.status = "Charging";
  // Attributes are in millionths: µWh, µW, µA and µV.
  a.energy_now = 20'000'000;   // 20 Wh
  a.energy_full = 60'000'000;  // 60 Wh
  a.power_now = 10'000'000;    // 10 W
  const auto charging = battery_device(battery_info(a));
  EXPECT_FLOAT_EQ(charging.charge_percent, 100.0f / 3);
  EXPECT_TRUE(charging.is_charging);
  EXPECT_EQ(charging.time_till_empty, std::nullopt);
  // (60 - 20) Wh / 10 W is 4 hours, given in milliseconds. The factor just under 1000 comes from
  // the float conversion and is why one hour appears as 3599999.75 in the fixtures.
  EXPECT_EQ(charging.time_till_full, 4 * 3600.0f * 999.99994f);  // 40 Wh at 10 W
  a.status = "Discharging";
  // Without power_now the power is current times voltage, taken as a positive figure: 2 A at 10 V
  // is 20 W.
  a.power_now.reset();
  a.current_now = -2'000'000;  // some drivers report the discharge current as negative
  a.voltage_now = 10'000'000;
  const auto discharging = battery_device(battery_info(a));
  EXPECT_EQ(discharging.power_consumption, 20.0f);
  EXPECT_EQ(discharging.time_till_empty, 3600.0f * 999.99994f);  // 20 Wh at 20 W
  a.status = "Not charging";
  EXPECT_EQ(battery_device(battery_info(a)).state, BatteryState::unknown);
  PowerSupplyAttributes zero;
  zero.energy_now = 5;
  zero.energy_full = 0;
  // A full capacity of 0 gives NaN, not the infinity that 5 / 0 would yield in floating point.
  EXPECT_TRUE(std::isnan(battery_info(zero).state_of_charge));
}

TEST(BatteryOrder, EveryFieldInTurn) {
  auto with = [](float charge, std::optional<std::uint32_t> cycles, BatteryState state) {
    BatteryDeviceData b;
    b.charge_percent = charge;
    b.cycle_count = cycles;
    b.state = state;
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Charge is compared first, then cycle count with a missing one before any number, then state.
  // Charge follows a total order over floats: negative NaN comes first, -0.0 before 0.0 and
  // positive NaN last. A plain < can't order NaN and would break the sort.
  std::vector<BatteryDeviceData> list = {with(80, 3, BatteryState::full),      with(40, 5, BatteryState::unknown),
                                         with(40, std::nullopt, BatteryState::full), with(40, 5, BatteryState::charging),
                                         with(nan, 1, BatteryState::full),     with(-nan, 1, BatteryState::full),
                                         with(0.0f, 1, BatteryState::full),    with(-0.0f, 1, BatteryState::full)};
  sort_batteries(list);
  std::vector<std::string> order;
  for (const auto& b : list)
    order.push_back(json::to_compact(to_json(b)["chargePercent"]) + (std::signbit(b.charge_percent) ? "-" : "") + "/" +
                    (b.cycle_count ? std::to_string(*b.cycle_count) : "none") + "/" +
                    std::string(battery_state_name(b.state)));
  EXPECT_EQ(order, (std::vector<std::string>{"null-/1/full", "-0.0-/1/full", "0.0/1/full", "40.0/none/full",
                                             "40.0/5/charging", "40.0/5/unknown", "80.0/3/full", "null/1/full"}));
}

}  // namespace
}  // namespace plivor::providers
