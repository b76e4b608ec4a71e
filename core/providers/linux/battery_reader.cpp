// Batteries from /sys/class/power_supply (or a folder standing in for it).
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/providers/battery.hpp"
#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/system_source.hpp"
#include "core/providers/text_fields.hpp"

namespace plivor::providers {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t attribute_cap = 4096;
// A folder of a few devices; more entries than this is not a power supply class.
constexpr std::size_t max_entries = 256;

class LinuxBatteryReader final : public BatteryReader {
 public:
  explicit LinuxBatteryReader(fs::path root) : root_(std::move(root)) {}

  std::expected<std::vector<BatteryDeviceData>, std::string> read_batteries() override {
    std::error_code ec;
    std::vector<std::string> names;
    // An error while opening or advancing sets ec and ends the loop, so the check after it covers
    // both cases.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
      // 256 names are accepted; the 257th fails the whole read.
      if (names.size() > max_entries) return std::unexpected(root_.string() + ": too many entries");
    }
    if (ec) return std::unexpected(root_.string() + ": " + ec.message());
    // Directory order is unspecified; sorting by name keeps the devices in the same order from one
    // read to the next.
    std::sort(names.begin(), names.end());

    std::vector<BatteryDeviceData> out;
    std::string buffer;
    for (const auto& name : names) {
      const fs::path entry = root_ / name;
      PowerSupplyAttributes a;
      // Reads one attribute into an optional. A missing attribute leaves it empty and is no error,
      // while any other failure is handed back and ends the whole read. The buffer is reused for
      // the next file, so the trimmed text is copied out.
      auto text = [&](const char* file, std::optional<std::string>& into) -> std::expected<void, std::string> {
        auto got = read(entry / file, buffer);
        if (!got) return std::unexpected(got.error());
        if (*got) into = std::string(detail::trim(buffer));
        return {};
      };
      if (auto r = text("type", a.type); !r) return std::unexpected(r.error());
      // An entry without a type file compares unequal as well and is skipped. Checking this first
      // spares reading the other attributes of mains adapters.
      if (a.type != "Battery") continue;
      if (auto r = text("present", a.present); !r) return std::unexpected(r.error());
      if (!is_present_battery(a)) continue;
      if (auto r = text("status", a.status); !r) return std::unexpected(r.error());
      // Each table row pairs a file name with the member its number goes to, so a further numeric
      // attribute needs a row there and no code here.
      for (const auto& number : power_supply_numbers) {
        std::optional<std::string> value;
        if (auto r = text(number.file, value); !r) return std::unexpected(r.error());
        if (value) a.*number.member = detail::to_i64(*value);
      }
      out.push_back(battery_device(battery_info(a)));
    }
    return out;
  }

 private:
  // True when read, false when the driver does not provide the attribute.
  static std::expected<bool, std::string> read(const fs::path& path, std::string& buffer) {
    const auto status = detail::read_kernel_file(path, buffer, attribute_cap);
    if (status.ok()) return true;
    // Besides a file that does not exist, this covers a driver with no data for the attribute and
    // a device removed during the read.
    if (status.error == ENOENT || status.error == ENODATA || status.error == ENODEV) return false;
    return std::unexpected(path.string() + ": " + status.text());
  }

  fs::path root_;
};

}  // namespace

std::shared_ptr<BatteryReader> make_battery_reader(const SystemRoots& roots) {
  return std::make_shared<LinuxBatteryReader>(roots.power_supply);
}

}  // namespace plivor::providers
