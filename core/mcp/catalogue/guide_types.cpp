/*
 * Publishes the plugin guide's request and reply as JSON records: one optional section name goes
 * in, and a version with a varying set of blocks comes out. The blocks are free JSON values, so
 * these records fix their names and texts but not their inner form. Which blocks a given section
 * brings is told only in the descriptions, which therefore have to be kept in step with the code
 * that fills the reply.
 */
#include "core/mcp/catalogue/guide_types.hpp"

namespace plivor::json {

using namespace mcp;

// `section` is a plain string and its valid names stand only in the text, so the record does not
// reject an unknown one. A new section has to be added to this list for clients to learn of it.
const Record<GuideParams>& RecordOf<GuideParams>::record() {
  // Adjacent string literals join without a space or a line break, so each one carries its own
  // ending: the last two give `(the index alone)` on a single line, while the others break at
  // `\n`.
  static const Record<GuideParams> r =
      Record<GuideParams>("GuideParams")
          .optional("section", &GuideParams::section,
                    {.description = "Omit for the START document (`start`). One reference block instead:\n"
                                    "`manifest` (incl. the generated JSON Schema), `sdk`, `storage`,\n"
                                    "`lifecycle`, `debugging`, `template` (a complete multi-file plugin in\n"
                                    "write order), `publishing` (plugins and themes), `capabilities` (the "
                                    "index alone), or `all`."})
          .describe("Which part of the plugin authoring guide to return.")
          .ignore_unknown();
  return r;
}

// Only `version` is required. Even `goldenPath`, which the text promises in every reply, is
// optional here, so the record does not enforce that promise; the code that fills the result has
// to set it.
const Record<GuideResult>& RecordOf<GuideResult>::record() {
  // The quoted names are the JSON members and the pointers are the C++ ones, so either can be
  // renamed without the other. `template_` needs its underscore because `template` is a C++
  // keyword, yet it is published as `template`.
  static const Record<GuideResult> r =
      Record<GuideResult>("GuideResult")
          .required("version", &GuideResult::version, {.description = "Guide version."})
          .optional("goldenPath", &GuideResult::golden_path,
                    {.description = "The ordered steps from nothing to a finished plugin, each with its\n"
                                    "completion criterion and reference calls. Always included."})
          .optional("terms", &GuideResult::terms,
                    {.description = "The words the steps and the tool replies use (surface, sibling, clean\n"
                                    "start, photograph, cover), defined once. Start and `all`."})
          .optional("style", &GuideResult::style,
                    {.description = "The markup rules in brief: they decide what the HTML looks like, so\n"
                                    "they arrive before the API. Start and `all`."})
          .optional("sections", &GuideResult::sections, {.description = "What each `section` discloses. Start only."})
          .optional("capabilities", &GuideResult::capabilities,
                    {.description = "Host techniques and targeted follow-up calls, independent of installed\n"
                                    "plugins, with the live services/providers sent at initialize. Start,\n"
                                    "`capabilities` and `all`."})
          .optional("manifest", &GuideResult::manifest,
                    {.description = "Manifest fields, validation rules, and the python PEP 723 header."})
          .optional("manifestSchema", &GuideResult::manifest_schema,
                    {.description = "JSON Schema generated from the manifest struct the core parses."})
          .optional("sdk", &GuideResult::sdk, {.description = "The Python SDK surface, member by member."})
          .optional("storage", &GuideResult::storage,
                    {.description = "Where and how a plugin persists things: the data directory, SQLite,\n"
                                    "atomic writes, serving cached data during a refresh, and networking."})
          .optional("lifecycle", &GuideResult::lifecycle,
                    {.description = "Startup order, the shared handler lock, error and shutdown behaviour."})
          .optional("debugging", &GuideResult::debugging,
                    {.description = "Where to look when a plugin misbehaves."})
          .optional("publishing", &GuideResult::publishing,
                    {.description = "Optional public sharing and the existing GitHub/Community Store workflow\n"
                                    "for both plugins and themes. Included with `publishing` and `all`."})
          .optional("template", &GuideResult::template_,
                    {.description = "A complete, runnable multi-file plugin as `files` in write order, plus\n"
                                    "a `note` on copying it."})
          .describe("The plugin authoring contract: how to write, start and debug a plugin.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
