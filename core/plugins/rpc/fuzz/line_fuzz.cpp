// Classification of one line a plugin wrote to its standard output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/plugins/rpc/transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)plivor::plugins::is_blank(line);
  (void)plivor::plugins::classify_line(line);
  return 0;
}
