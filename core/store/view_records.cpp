// The declarations of the store's item records: reader, writer and schema of each.
#include "core/store/view.hpp"

namespace plivor::store {

// Makes a new vector on each call. The Requires record uses it as the default of `os`, so changing
// this list changes what a listing without that member means.
std::vector<std::string> default_requires_os() { return {"linux", "windows", "macos"}; }

}  // namespace plivor::store

namespace plivor::json {

using namespace store;

// The pattern of all the records here: a local static built on the first call, which keeps it
// independent of the initialization order between source files, and then returned by reference.
// Each record is also marked to ignore unknown members, so a catalog that has gained a member can
// still be read.
const Record<Author>& RecordOf<Author>::record() {
  static const Record<Author> r = Record<Author>("Author")
                                      .required("login", &Author::login)
                                      .required("url", &Author::url)
                                      .describe("The GitHub account that owns the repository.")
                                      .ignore_unknown();
  return r;
}

// No member is required, so an empty object is a valid value. The minimum version has no default
// value to fall back on and stays unset, whereas `os` falls back to the three systems and
// `external` to an empty list.
const Record<Requires>& RecordOf<Requires>::record() {
  // Every member has a default, published beside it; a listing without `os` runs everywhere.
  static const Record<Requires> r =
      Record<Requires>("Requires")
          .optional("plivor", &Requires::plivor,
                    {.write_null = true,
                     .description = "Minimum plivor version (SemVer), if the author declared one.",
                     .schema_default = SchemaDefault::keyword})
          .optional("os", &Requires::os, default_requires_os(), {.null = Null::value})
          .optional("external", &Requires::external, std::vector<std::string>{},
                    {.null = Null::value,
                     .description = "Programs the user has to install themselves; never installed by plivor."})
          .describe("What an item needs from the machine it is installed on.")
          .ignore_unknown();
  return r;
}

// The JSON names are camelCase while the members are snake_case, so each pair is spelled out by
// hand: name_with_owner is "nameWithOwner" and pushed_at is "pushedAt". Renaming a C++ member
// leaves the JSON unchanged as long as its string here stays.
const Record<RepoView>& RecordOf<RepoView>::record() {
  static const Record<RepoView> r = Record<RepoView>("RepoView")
                                        .required("url", &RepoView::url)
                                        .required("nameWithOwner", &RepoView::name_with_owner)
                                        .optional("license", &RepoView::license, {.write_null = true})
                                        .required("stars", &RepoView::stars)
                                        .required("archived", &RepoView::archived)
                                        .optional("pushedAt", &RepoView::pushed_at, {.write_null = true})
                                        .ignore_unknown();
  return r;
}

// A block must give its reason. The version may be unset and is then written as null, so a reader
// finds both members in either case.
const Record<BlockView>& RecordOf<BlockView>::record() {
  static const Record<BlockView> r = Record<BlockView>("BlockView")
                                         .required("reason", &BlockView::reason)
                                         .optional("version", &BlockView::version, {.write_null = true})
                                         .ignore_unknown();
  return r;
}

// The origin is written by its name from EnumNames, "store" or "local", not as a number. The
// `blocked` member here speaks of the installed version only; the one in StoreEntry speaks of the
// listed version.
const Record<InstalledView>& RecordOf<InstalledView>::record() {
  static const Record<InstalledView> r =
      Record<InstalledView>("InstalledView")
          .required("version", &InstalledView::version)
          .required("commit", &InstalledView::commit)
          .required("origin", &InstalledView::origin)
          .required("modified", &InstalledView::modified)
          .required("deactivated", &InstalledView::deactivated)
          .optional("blocked", &InstalledView::blocked,
                    {.write_null = true, .description = "The store switched this installed version off."})
          .ignore_unknown();
  return r;
}

// All three members are required, so contentChanged is written even when it is false. A reader can
// then tell an ordinary version bump, say 1.0.0 to 1.1.0 with false, from new content under an
// unchanged version.
const Record<UpdateView>& RecordOf<UpdateView>::record() {
  static const Record<UpdateView> r =
      Record<UpdateView>("UpdateView")
          .required("fromVersion", &UpdateView::from_version)
          .required("toVersion", &UpdateView::to_version)
          .required("contentChanged", &UpdateView::content_changed,
                    {.description = "Same version, different content (the author pushed without a bump)."})
          .ignore_unknown();
  return r;
}

// Every optional member here is written as null when it is unset, so the set of members is the
// same for each entry. With a listed 2.0.0 that is blocked and an installed 1.0.0 that is not,
// `blocked` is an object at this level and null inside `installed`. The lists are required, so an
// item without incompatibilities carries an empty list, not null or a missing member.
const Record<StoreEntry>& RecordOf<StoreEntry>::record() {
  static const Record<StoreEntry> r =
      Record<StoreEntry>("StoreEntry")
          .required("kind", &StoreEntry::kind)
          .required("id", &StoreEntry::id)
          .required("name", &StoreEntry::name)
          .required("version", &StoreEntry::version)
          .required("description", &StoreEntry::description)
          .required("keywords", &StoreEntry::keywords)
          .optional("icon", &StoreEntry::icon,
                    {.write_null = true,
                     .description = "HTTPS GitHub image URL, or null when absent or unsuitable for display."})
          .required("screenshots", &StoreEntry::screenshots,
                    {.description = "At most six HTTPS GitHub image URLs, in catalog order. Always present."})
          .required("author", &StoreEntry::author)
          .required("repo", &StoreEntry::repo)
          .optional("runtime", &StoreEntry::runtime, {.write_null = true})
          .required("requires", &StoreEntry::requires_)
          .required("path", &StoreEntry::path)
          .required("commit", &StoreEntry::commit)
          .required("ref", &StoreEntry::ref)
          .required("updatedAt", &StoreEntry::updated_at)
          .optional("installed", &StoreEntry::installed, {.write_null = true})
          .optional("update", &StoreEntry::update, {.write_null = true})
          .optional("blocked", &StoreEntry::blocked,
                    {.write_null = true, .description = "The LISTED version is blocked by the store."})
          .required("incompatible", &StoreEntry::incompatible)
          .required("installable", &StoreEntry::installable,
                    {.description = "Install or update is possible here right now."})
          .describe("One listed item with everything the UI decides on.")
          .ignore_unknown();
  return r;
}

// The version, tag and commit must be there; only the time of publication may be unknown. It is
// then written as null, and its schema default is published the same way as that of the minimum
// version in Requires.
const Record<Release>& RecordOf<Release>::record() {
  static const Record<Release> r =
      Record<Release>("Release")
          .required("version", &Release::version)
          .required("tag", &Release::tag)
          .required("commit", &Release::commit)
          .optional("publishedAt", &Release::published_at,
                    {.write_null = true, .schema_default = SchemaDefault::keyword})
          .describe("One published release tag that matched the item.")
          .ignore_unknown();
  return r;
}

// The detail file itself, as opposed to StoreDetail, which joins its content to a listed entry. It
// is read more leniently: a file without `schema` counts as schema 1, and one without `releases`
// as having an empty list. The readme is not marked to be written as null, unlike the readme of
// StoreDetail.
const Record<Detail>& RecordOf<Detail>::record() {
  static const Record<Detail> r = Record<Detail>("Detail")
                                      .optional("schema", &Detail::schema, std::uint32_t{1}, {.null = Null::value})
                                      .required("kind", &Detail::kind)
                                      .required("id", &Detail::id)
                                      .required("version", &Detail::version)
                                      .optional("readme", &Detail::readme)
                                      .optional("releases", &Detail::releases, std::vector<Release>{}, {.null = Null::value})
                                      .ignore_unknown();
  return r;
}

// The releases are required here although the detail file may omit them, so whoever fills this
// view has to supply a list, if only an empty one. Both forms of the readme are optional and
// written as null when unset; a reader must check each of them.
const Record<StoreDetail>& RecordOf<StoreDetail>::record() {
  static const Record<StoreDetail> r =
      Record<StoreDetail>("StoreDetail")
          .required("entry", &StoreDetail::entry)
          .optional("readme", &StoreDetail::readme,
                    {.write_null = true, .description = "The README as published (markdown), for agents."})
          .optional("readmeHtml", &StoreDetail::readme_html,
                    {.write_null = true,
                     .description = "`readme` rendered by plivor's own converter: raw HTML dropped, links\n"
                                    "absolute and opened outside, images only from GitHub hosts."})
          .required("releases", &StoreDetail::releases)
          .describe("One item with its detail file.")
          .ignore_unknown();
  return r;
}

// The phase is written by its name from EnumNames, for example "verifying". An unset total is
// written as null, which keeps it apart from a total of 0, so a percentage may be worked out only
// when the total is a number above 0.
const Record<InstallProgress>& RecordOf<InstallProgress>::record() {
  static const Record<InstallProgress> r = Record<InstallProgress>("InstallProgress")
                                               .required("kind", &InstallProgress::kind)
                                               .required("id", &InstallProgress::id)
                                               .required("phase", &InstallProgress::phase)
                                               .required("received", &InstallProgress::received)
                                               .optional("total", &InstallProgress::total, {.write_null = true})
                                               .describe("The one in-flight install, as the UI shows it.")
                                               .ignore_unknown();
  return r;
}

// A default StoreOverview shows what is kept: catalogState comes out as "unavailable", the entries
// as an empty list, the received times, the last error, the host system and the pending install as
// null, and appVersion as an empty string. A reader must therefore look at catalogState to tell an
// empty catalog from no catalog, and at `pending` for null before using the progress.
const Record<StoreOverview>& RecordOf<StoreOverview>::record() {
  static const Record<StoreOverview> r =
      Record<StoreOverview>("StoreOverview")
          .required("catalogState", &StoreOverview::catalog_state)
          .optional("generatedAt", &StoreOverview::generated_at, {.write_null = true})
          .optional("fetchedAt", &StoreOverview::fetched_at,
                    {.write_null = true, .description = "Unix milliseconds of the last successful fetch."})
          .optional("lastError", &StoreOverview::last_error, {.write_null = true})
          .required("appVersion", &StoreOverview::app_version)
          .optional("hostOs", &StoreOverview::host_os, {.write_null = true})
          .required("entries", &StoreOverview::entries)
          .optional("pending", &StoreOverview::pending, {.write_null = true})
          .describe("The catalog as presented, plus the state of the catalog itself.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
