// The declarations of the theme listing's records: its reader, writer and schema.
#include "core/config/config_json.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::json {

using namespace themes;

// Built once, on the first call: C++ initialises a function-local static a single time even when
// several threads arrive together, so later calls hand back the same finished record. Each quoted
// key is the name used in JSON and is tied to a member by pointer, so renaming a key changes the
// listing for its readers, while renaming a member does not.
const Record<ThemeInfo>& RecordOf<ThemeInfo>::record() {
  // `source` is published as a plain string: the listing may name more kinds later.
  static const Record<ThemeInfo> r =
      Record<ThemeInfo>("ThemeInfo")
          .required("name", &ThemeInfo::name)
          .custom(
              "source",
              [](ThemeInfo& info, const Node& node) -> Status {
                // Reads the node as a string first; a node of another type ends here with the
                // reader's own error, and `source` keeps the value it had.
                auto text = read<std::string>(node);
                if (!text) return std::unexpected(text.error());
                // Exactly `dropin` selects a drop-in theme. Any other text, such as `Dropin` or a
                // kind added later, reads as `bundled` instead of failing.
                info.source = *text == "dropin" ? ThemeSource::dropin : ThemeSource::bundled;
                return {};
              },
              [](const ThemeInfo& info, nlohmann::ordered_json& out) {
                // The words written here must stay the ones the reader above compares with: if
                // `dropin` were written as another word, it would read back as `bundled`.
                out["source"] = info.source == ThemeSource::bundled ? "bundled" : "dropin";
              },
              true,
              {.description = "`bundled` (compiled in) or `dropin` (`~/.plivor/themes/<name>.json`).",
               .schema = schema::string_schema()})
          .required("active", &ThemeInfo::active,
                    {.description = "True when this is the currently configured theme."})
          .required("colors", &ThemeInfo::colors)
          .required("fonts", &ThemeInfo::fonts)
          .required("preview", &ThemeInfo::preview)
          .optional("meta", &ThemeInfo::meta,
                    {.description = "Self-describing metadata of a drop-in file, when it carries any."})
          .describe("One known theme, with the preview colors its resolved token map gives.\n"
                    "Shared by the MCP `theme_list` tool and the desktop `list_themes` command.")
          .ignore_unknown();
  // The reference stays valid until the program's statics are destroyed at exit, so a caller need
  // not copy the record.
  return r;
}

// All four colors are declared as required, so code that fills a ThemeColors has to supply each of
// them; contrast ThemeMeta, where nothing is required.
const Record<ThemeColors>& RecordOf<ThemeColors>::record() {
  static const Record<ThemeColors> r = Record<ThemeColors>("ThemeColors")
                                           .required("accent", &ThemeColors::accent)
                                           .required("accent2", &ThemeColors::accent2)
                                           .required("surface", &ThemeColors::surface,
                                                     {.description = "Main bar surface background."})
                                           .required("text", &ThemeColors::text)
                                           .describe("Preview colors extracted from a resolved token map.")
                                           .ignore_unknown();
  return r;
}

const Record<ThemeFonts>& RecordOf<ThemeFonts>::record() {
  static const Record<ThemeFonts> r = Record<ThemeFonts>("ThemeFonts")
                                          .required("sans", &ThemeFonts::sans)
                                          .required("mono", &ThemeFonts::mono)
                                          .describe("Primary and monospace fonts resolved for a theme preview.")
                                          .ignore_unknown();
  return r;
}

const Record<ThemeFont>& RecordOf<ThemeFont>::record() {
  static const Record<ThemeFont> r =
      Record<ThemeFont>("ThemeFont")
          .required("family", &ThemeFont::family)
          .required("source", &ThemeFont::source)
          .describe("The resolved CSS family stack and its provisioning source for one slot.")
          .ignore_unknown();
  return r;
}

const Record<ThemePreview>& RecordOf<ThemePreview>::record() {
  static const Record<ThemePreview> r =
      Record<ThemePreview>("ThemePreview")
          .required("layout", &ThemePreview::layout)
          .required("appearance", &ThemePreview::appearance,
                    {.description = "Resolved theme tokens, without the current look's per-token overrides."})
          .describe("Read-only result of activating a theme over the current configuration.")
          .ignore_unknown();
  return r;
}

// No member is required, so a block with just an author is accepted, and so is one with nothing
// known in it. `load_dropin_theme_meta` answers none for such an empty block, which fits the
// optional `meta` of ThemeInfo.
const Record<ThemeMeta>& RecordOf<ThemeMeta>::record() {
  static const Record<ThemeMeta> r =
      Record<ThemeMeta>("ThemeMeta")
          .optional("name", &ThemeMeta::name)
          .optional("author", &ThemeMeta::author)
          .optional("version", &ThemeMeta::version)
          .optional("description", &ThemeMeta::description)
          .describe("Optional self-describing metadata of a theme file. `name` is a display\n"
                    "name \u2014 the theme's identity stays the file stem.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
