#include "core/mcp/store_types.hpp"

namespace plivor::mcp {

ToolDefinition store_detail_tool_def() {
  return ToolDefinition{
      .name = "store_detail",
      .description = "One listed item with its README (plain text, as published) and its releases, verified against "
                     "the SHA-256 the listing carries.",
      .input_schema = input_schema_of<StoreDetailParams>(),
      .output_schema = output_schema_of<store::StoreDetail>(),
      .annotations = std::nullopt,
  };
}

}  // namespace plivor::mcp

namespace plivor::json {

const Record<mcp::StoreDetailParams>& RecordOf<mcp::StoreDetailParams>::record() {
  static const Record<mcp::StoreDetailParams> r =
      Record<mcp::StoreDetailParams>("StoreDetailParams")
          .required("kind", &mcp::StoreDetailParams::kind)
          .required("id", &mcp::StoreDetailParams::id, {.description = "The listed id, as `store_overview` shows it."})
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
