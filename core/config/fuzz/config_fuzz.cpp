// The configuration reader on arbitrary text: it must never crash, and whatever it accepts must
// come back equal through the file form and through the value form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/config_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plivor::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = parse_config_bytes(text);
  if (!config) return 0;
  (void)validate_config(*config);
  auto again = parse_config_bytes(config_file_text(*config));
  if (!again || !config_eq(*again, *config)) std::abort();
  auto rebuilt = config_from_value(config_to_value(*config));
  if (!rebuilt || !config_eq(*rebuilt, *config)) std::abort();
  return 0;
}
