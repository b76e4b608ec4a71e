// The records of font_list: the search asked for and the families found. The families are the
// fonts area's own options.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/fonts/font_options.hpp"
#include "core/json/record.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct FontListParams {
  std::optional<std::string> query;
  std::optional<fonts::FontSource> source;
  std::optional<bool> monospaced;
  std::optional<std::size_t> limit;
};

struct FontListResult {
  std::vector<fonts::FontOption> fonts;
};


}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(FontListParams);
PLIVOR_MCP_DECLARE_RECORD(FontListResult);

}  // namespace plivor::json
