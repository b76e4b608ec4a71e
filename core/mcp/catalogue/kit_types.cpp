/*
 * Describes the UI kit lookup, its reply and the request to open or close a bar surface, and
 * builds the schema for a plugin command's free-form arguments. The lookup is by section, by class
 * name or, with neither, for the index; the reply record lists every block that could come back
 * and requires only the version. Rules that link two parameters are stated in the descriptions,
 * since each field is declared by itself. The records are built once on first use, while the
 * arguments schema is a new JSON value on each call.
 */
#include "core/mcp/catalogue/kit_types.hpp"

namespace plivor::mcp {

// Returned by value, so a caller can add a description or other keywords to its copy without
// changing what the next caller gets.
nlohmann::json command_arguments_schema() {
  // Each inner pair starts with a string, so the JSON library builds an object and not an array of
  // arrays. The empty object under `additionalProperties` is a schema without constraints:
  // `{"city": "Oslo", "days": 3}` fits, while `[1, 2]` or `"Oslo"` fails on `type`.
  return {{"additionalProperties", nlohmann::json::object()}, {"type", "object"}};
}

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

// For an array, JSON Schema applies `minItems` and `maxItems` and ignores the two length keywords:
// `["icons", "media"]` fits with 2 entries, while an empty array or one of 5 does not. `classes`
// has no such bounds. Both fields are optional and nothing here stops them from arriving together;
// that they exclude each other is said only in the text. Unlike the other records in this file,
// this one ends in `deny_unknown`: a misspelt parameter that was merely ignored would look like
// the request for the index, which is made by sending neither.
const Record<UiKitParams>& RecordOf<UiKitParams>::record() {
  // The length rule is offered in both forms; only the array's item counts fit the field.
  static const Record<UiKitParams> r =
      Record<UiKitParams>("UiKitParams")
          .optional("sections", &UiKitParams::sections,
                    {.description = "One to four sections to return in full: `bestPractices`,\n"
                                    "`coverLayouts`, `snippets`, `behaviour`, `conventions`, `sanitizer`,\n"
                                    "`media`, `formContract`, `branding`, `renderTargets`, `tileChrome`,\n"
                                    "`charts`, `icons`, `tokens`, `classes` (every class), `all`, or a\n"
                                    "class category: `actions`, `forms`, `data`, `content`, `layout`,\n"
                                    "`overlays`, `feedback`, `disclosure`. Omit both parameters for the\n"
                                    "index; omit this one when using `classes`.",
                     .keywords = {{"minLength", 1}, {"maxLength", 4}, {"minItems", 1}, {"maxItems", 4}}})
          .optional("classes", &UiKitParams::classes,
                    {.description = "Exact class names to return, e.g. `[\"pv-section\", \"pv-table\"]`.\n"
                                    "Omit `sections` when using this targeted lookup; unknown names fail\n"
                                    "instead of silently returning an incomplete result."})
          .deny_unknown();
  return r;
}

// The same JSON name can hold different things depending on the request, as the texts tell:
// `behaviour` is a one-line index under `all` but full entries when asked for by name. That is why
// these blocks are free JSON values; `tokens` is the exception, a map from string to string.
const Record<UiKitResult>& RecordOf<UiKitResult>::record() {
  // `designRules` and `tileSizing` are described as always included but declared optional, so a
  // reply without them still fits the record. Setting them is up to the code that fills the
  // result. `iconsUsage` is the one member declared without a description.
  static const Record<UiKitResult> r =
      Record<UiKitResult>("UiKitResult")
          .required("version", &UiKitResult::version, {.description = "Contract version."})
          .optional("sections", &UiKitResult::sections,
                    {.description = "The map of the contract: one line per section and category plus the\n"
                                    "snippet names. Only in the parameterless index reply."})
          .optional("designRules", &UiKitResult::design_rules,
                    {.description = "Shared design rules for compact plugin panels, including ~340px flyouts.\n"
                                    "Always included, whatever section was requested."})
          .optional("bestPractices", &UiKitResult::best_practices,
                    {.description = "Practical design workflow and review checklist. Included with `all`\n"
                                    "and when `bestPractices` is requested."})
          .optional("tokens", &UiKitResult::tokens,
                    {.description = "Live-resolved tokens of the ACTIVE theme (`--pv-*` custom properties)."})
          .optional("tokenContract", &UiKitResult::token_contract,
                    {.description = "Where the machine-readable token/theme/config contract lives\n"
                                    "(theme_get). A pointer, included with the `tokens` section."})
          .optional("classes", &UiKitResult::classes,
                    {.description = "The pv-* kit classes with purpose, example markup and category:\n"
                                    "plivor's own core vocabulary for `all`, every class for `classes`,\n"
                                    "one category's slice for a category section."})
          .optional("classCategories", &UiKitResult::class_categories,
                    {.description = "What each class category holds and how to fetch it \u2014 the index to\n"
                                    "the classes `all` does not include."})
          .optional("behaviour", &UiKitResult::behaviour,
                    {.description = "The markup hooks the shell implements. `all` carries the index (one\n"
                                    "line per hook); `behaviour` carries the full entries with examples."})
          .optional("coverLayouts", &UiKitResult::cover_layouts,
                    {.description = "The nine named tile cover recipes. Every reply carries the index\n"
                                    "(one line per layout); `coverLayouts` carries the full entries with\n"
                                    "markup, animation and sizing notes."})
          .optional("icons", &UiKitResult::icons, {.description = "Icon names usable via `data-lucide`."})
          .optional("iconsUsage", &UiKitResult::icons_usage)
          .optional("charts", &UiKitResult::charts,
                    {.description = "The `data-chart` conventions (donut, sparkline)."})
          .optional("sanitizer", &UiKitResult::sanitizer, {.description = "What the HTML sanitizer keeps and drops."})
          .optional("media", &UiKitResult::media,
                    {.description = "Images, videos, links: allowed URLs/attributes and media classes."})
          .optional("formContract", &UiKitResult::form_contract,
                    {.description = "How `data-field` form values reach the plugin."})
          .optional("branding", &UiKitResult::branding, {.description = "Per-tile accent branding via the manifest."})
          .optional("conventions", &UiKitResult::conventions,
                    {.description = "Shell-enhanced data attributes (`data-marquee`, `data-badge`)."})
          .optional("renderTargets", &UiKitResult::render_targets,
                    {.description = "Valid `ui.render` targets including proactive popups."})
          .optional("tileChrome", &UiKitResult::tile_chrome,
                    {.description = "Global and per-tile tile chrome rules."})
          .optional("tileSizing", &UiKitResult::tile_sizing,
                    {.description = "How to keep a bar tile a stable, hugging width, and the height budget\n"
                                    "it has. Always included: `designRules` points at it, and it is the\n"
                                    "most concrete layout guidance in the contract."})
          .optional("snippets", &UiKitResult::snippets, {.description = "Copy-paste flyout skeletons."})
          .describe("The plugin UI kit contract; sections outside the requested set are\nomitted.")
          .ignore_unknown();
  return r;
}

// Only `action` is required, because `tileId` and `group` each serve a single action. The record
// does not tie them together: `{"action": "open_flyout"}` fits it and leaves `tile_id` empty,
// though the text says that action needs a tile. A full request is `{"action": "open_settings",
// "group": "bar/themes"}`.
const Record<BarUiStateParams>& RecordOf<BarUiStateParams>::record() {
  // The member's default of `open_flyout` matters only for a struct built in code, since JSON
  // input has to name the action.
  static const Record<BarUiStateParams> r =
      Record<BarUiStateParams>("BarUiStateParams")
          .required("action", &BarUiStateParams::action,
                    {.description = "`open_flyout` (needs `tileId`), `close_flyout`, `open_overlay`,\n"
                                    "`close_overlay`, `open_settings`, `close_settings`."})
          .optional("tileId", &BarUiStateParams::tile_id,
                    {.description = "The tile whose flyout to open, e.g. `plugin:weather:current`."})
          .optional("group", &BarUiStateParams::group,
                    {.description = "For `open_settings`: `bar/layout`, `bar/behavior`, `bar/themes`, `bar/colors`,\n"
                                    "`bar/appearance`, `bar/community`, `shortcuts`, `plugins`, `plugins/store`,\n"
                                    "`plugins/detail/<id>`, or `system/general`, `system/audio`, `system/advanced`,\n"
                                    "`system/about`, `system/legal`. Legacy group IDs remain accepted. Default `bar`."})
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
