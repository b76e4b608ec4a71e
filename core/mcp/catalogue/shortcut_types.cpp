/*
 * Builds the tables that tie the app-search and pinned-shortcut structs to their JSON names, their
 * required or optional members and their published texts. Each `record()` fills a function-local
 * static on the first call and returns a reference to that one object afterwards, so a table is
 * fixed once built and callers may keep the reference. The schemas and the JSON writer both work
 * from these declarations, so a change to a name or to required/optional here changes the tool's
 * published contract and its answers together.
 */
#include "core/mcp/catalogue/shortcut_types.hpp"

namespace plivor::json {

using namespace mcp;

const Record<AppSearchParams>& RecordOf<AppSearchParams>::record() {
  static const Record<AppSearchParams> r =
      Record<AppSearchParams>("AppSearchParams")
          .required("query", &AppSearchParams::query,
                    {.description = "Case-insensitive substring matched against application names and\n"
                                    "comments; an empty string lists every installed application."})
          .ignore_unknown();
  return r;
}

// Only `name` is certain to be present. A caller that wants a `shortcut_add` source takes
// `desktopId` and falls back to `path`; an empty optional leaves no key in the answer.
const Record<AppInfoOut>& RecordOf<AppInfoOut>::record() {
  static const Record<AppInfoOut> r =
      Record<AppInfoOut>("AppInfoOut")
          .optional("desktopId", &AppInfoOut::desktop_id,
                    {.description = "XDG desktop-file id, usable as `shortcut_add` source on Linux."})
          .optional("path", &AppInfoOut::path,
                    {.description = "Absolute path of the application, usable as `shortcut_add` source where a "
                                    "result has no desktopId."})
          .required("name", &AppInfoOut::name)
          .optional("comment", &AppInfoOut::comment)
          .describe("One installed application (no icon data \u2014 the shell fetches icons).")
          .ignore_unknown();
  return r;
}

// `apps` is required, so the published schema promises the list even for a search that finds
// nothing.
const Record<AppSearchResult>& RecordOf<AppSearchResult>::record() {
  static const Record<AppSearchResult> r =
      Record<AppSearchResult>("AppSearchResult").required("apps", &AppSearchResult::apps).ignore_unknown();
  return r;
}

// The last text says `icon_resolved` while the member is published as `iconResolved`; a test
// searches for that wording, line break included.
const Record<PinnedShortcutOut>& RecordOf<PinnedShortcutOut>::record() {
  static const Record<PinnedShortcutOut> r =
      Record<PinnedShortcutOut>("PinnedShortcutOut")
          .required("id", &PinnedShortcutOut::id)
          .required("label", &PinnedShortcutOut::label)
          .optional("desktopId", &PinnedShortcutOut::desktop_id)
          .optional("path", &PinnedShortcutOut::path, {.description = "Set for an absolute file/folder path pin."})
          .optional("url", &PinnedShortcutOut::url,
                    {.description = "Set for website pins: the URL that opens in the system browser."})
          .optional("special", &PinnedShortcutOut::special, {.description = "Set for curated system-item pins."})
          .required("iconResolved", &PinnedShortcutOut::icon_resolved)
          .required("separator", &PinnedShortcutOut::separator)
          .describe("One pinned shortcut, resolved for listing. Icon bytes are deliberately\n"
                    "omitted (they are large base64 blobs); `icon_resolved` tells whether the\n"
                    "shell will show a real icon or an initial-letter tile.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
