/*
 * Ties the JSON names, presence rules and published texts of a plugin-data request and its reply
 * to the struct members that hold them. The request names a plugin and perhaps one file; the reply
 * nests the two file records, one for listed entries and one for a file that was read. Each
 * accessor builds its record on the first call and returns the same object afterwards. The texts
 * belong to the published schema, so rewording one changes what clients see.
 */
#include "core/mcp/catalogue/data_types.hpp"

namespace plivor::json {

using namespace mcp;

// `path` picks the shape of the reply: `{"id": "hello"}` leaves it empty and asks for the listing,
// while adding `"path": "cache.json"` asks for that one file.
const Record<PluginDataParams>& RecordOf<PluginDataParams>::record() {
  static const Record<PluginDataParams> r =
      Record<PluginDataParams>("PluginDataParams")
          .required("id", &PluginDataParams::id,
                    {.description = "Plugin id (the folder name under `~/.plivor/plugins/`)."})
          .optional("path", &PluginDataParams::path,
                    {.description = "File to read, relative to the data directory. Omit to list it."})
          .describe("Which plugin's data directory to read, and optionally which file.")
          .ignore_unknown();
  return r;
}

// An absent `modified` means the time is not given; a 0 would instead read as the start of 1970.
const Record<DataFileOut>& RecordOf<DataFileOut>::record() {
  static const Record<DataFileOut> r =
      Record<DataFileOut>("DataFileOut")
          .required("path", &DataFileOut::path, {.description = "Path relative to the data directory."})
          .required("size", &DataFileOut::size, {.description = "File size in bytes."})
          .optional("modified", &DataFileOut::modified,
                    {.description = "Last modification, seconds since the unix epoch."})
          .describe("One file in a plugin's data directory, listed without reading it.")
          .ignore_unknown();
  return r;
}

// `size` is required even when `content` is left out, and the two flags tell why it was. By the
// published limit of 64 KiB (65,536 bytes), a 70,000-byte file has `size` 70000, `truncated` true
// and no `content`.
const Record<PluginFileOut>& RecordOf<PluginFileOut>::record() {
  static const Record<PluginFileOut> r =
      Record<PluginFileOut>("PluginFileOut")
          .required("path", &PluginFileOut::path, {.description = "Path relative to the plugin folder."})
          .required("size", &PluginFileOut::size, {.description = "File size in bytes."})
          .optional("content", &PluginFileOut::content,
                    {.description = "UTF-8 content; omitted for large or binary files."})
          .required("truncated", &PluginFileOut::truncated,
                    {.description = "True when the content was omitted because the file exceeds 64 KiB."})
          .required("binary", &PluginFileOut::binary,
                    {.description = "True when the content was omitted because the file is not UTF-8."})
          .describe("One file inside a plugin folder.")
          .ignore_unknown();
  return r;
}

// Covers both reply shapes. A listing of files of 100 and 250 bytes has `totalBytes` 350 and no
// `file`; reading the second alone has `totalBytes` 250, an empty `files` and `file` set. `files`
// is required, so it is an empty array then, not a missing member.
const Record<PluginDataResult>& RecordOf<PluginDataResult>::record() {
  static const Record<PluginDataResult> r =
      Record<PluginDataResult>("PluginDataResult")
          .required("pluginId", &PluginDataResult::plugin_id)
          .required("dir", &PluginDataResult::dir, {.description = "Absolute path of the data directory."})
          .required("exists", &PluginDataResult::exists,
                    {.description = "False when the plugin has never written anything."})
          .required("totalBytes", &PluginDataResult::total_bytes,
                    {.description = "Bytes in the listing, or the size of the single file read."})
          .required("truncatedListing", &PluginDataResult::truncated_listing,
                    {.description = "True when the listing hit its entry cap."})
          .required("files", &PluginDataResult::files,
                    {.description = "The listing; empty when a single file was requested."})
          .optional("file", &PluginDataResult::file, {.description = "The requested file; absent for a listing."})
          .describe("A plugin's data directory: the listing, or one file's content.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
