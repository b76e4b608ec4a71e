/*
 * Describes font_list to clients and to the JSON layer. The tool definition carries the name, the
 * prose and the schemas of FontListParams and FontListResult. The two records bind the fields of
 * those same types to JSON member names, each with its description, so a new field needs its entry
 * in the record.
 */
#include "core/mcp/font_types.hpp"

namespace plivor::mcp {

// The 50 and 100 in the description are prose and enforce nothing. They appear again in the text
// of `limit` below, so a change to the search's real bounds has to reach both places.
ToolDefinition font_list_tool_def() {
  return ToolDefinition{
      .name = "font_list",
      .description =
          "Search installed system families and the checked-in Google Fonts catalog. Write returned `cssStack` to the "
          "slot's family token. For Google, pair it with source token `google:<catalog-id>`; plivor canonicalizes the "
          "family, downloads it locally on theme activation, and keeps its fallback until ready. For system fonts, "
          "pair `cssStack` with source token `system`; shared themes fall back on hosts where that family is "
          "unavailable. `cached` is meaningful for Google entries because system entries are already local. Results "
          "default to 50 and are capped at 100.",
      .input_schema = input_schema_of<FontListParams>(),
      .output_schema = output_schema_of<FontListResult>(),
      .annotations = nlohmann::json{{"readOnlyHint", true}},
  };
}

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

// Every parameter is optional, so an empty object is a valid call, and unknown members are ignored
// instead of refused. The record is a function-local static, built once on first use even with
// several threads, and the returned reference stays valid.
const Record<FontListParams>& RecordOf<FontListParams>::record() {
  static const Record<FontListParams> r =
      Record<FontListParams>("FontListParams")
          .optional("query", &FontListParams::query,
                    {.description = "Case-insensitive substring matched against the family or catalog id;\n"
                                    "omit to list the most popular Google fonts or the system inventory."})
          .optional("source", &FontListParams::source,
                    {.description = "Restrict results to `system` or `google`; omit to search both."})
          .optional("monospaced", &FontListParams::monospaced,
                    {.description = "`true` returns only monospace families; `false` excludes them; omit\nfor both."})
          .optional("limit", &FontListParams::limit,
                    {.description = "Maximum result count. Defaults to 50 and is always capped at 100.",
                     .format = "uint"})
          .ignore_unknown();
  return r;
}

// `fonts` is declared required, so clients may read it without first testing that it is there.
const Record<FontListResult>& RecordOf<FontListResult>::record() {
  static const Record<FontListResult> r =
      Record<FontListResult>("FontListResult")
          .required("fonts", &FontListResult::fonts,
                    {.description = "Matching system families and Google catalog entries. For Google\n"
                                    "themes, pair `cssStack` with the source token `google:<catalog-id>`."})
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
