/*
 * Describes a font search and its result as JSON records, built on first use and then shared. The
 * filters are all optional, and the record fills in no defaults for them.
 */
#include "core/mcp/catalogue/font_types.hpp"

namespace plivor::json {

using namespace mcp;

// `monospaced` has three states, so an empty value must not be folded into `false`: that would
// exclude monospace families instead of returning both kinds. The 50 and 100 of `limit` are only
// text here: a missing limit stays empty and the record itself does not turn 250 into 100.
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

// The entries are `fonts::FontOption` values, so their members are described by that type and not
// here.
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
