// Feeds arbitrary bytes to every reader entry point: none may crash, and whatever parses must
// write out and read back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = plivor::json::parse(text);
  auto doc = plivor::json::parse_document(text);
  if (value.has_value() != doc.has_value()) std::abort();
  if (!value) {
    if (value.error() != doc.error()) std::abort();
    return 0;
  }
  // The typed path (through the Document) must build the same free-form value.
  auto typed = plivor::json::from_text<nlohmann::json>(text);
  if (!typed || !plivor::json::strict_equal(*value, *typed)) std::abort();
  for (const auto& out : {plivor::json::to_compact(*value), plivor::json::to_file_text(*value)}) {
    auto again = plivor::json::parse(out);
    if (!again || !plivor::json::strict_equal(*value, *again)) std::abort();
  }
  return 0;
}
