/*
 * Turns the text of a release feed into a Release, and decides which download chunks deserve a
 * progress report. Parsing stops at the first problem and returns its text, going through version,
 * notes, date and then the package location. The url and signature are passed on as plain text.
 */
#include "app/updater/release.hpp"

#include "core/json/reader.hpp"

namespace plivor::app::updater {

namespace {

// Absent and null count alike: an error for a required member, an empty string for an optional
// one. A value of another type is an error even when the member is optional.
std::expected<std::string, std::string> text_member(const nlohmann::json& object, std::string_view key,
                                                    std::string_view where, bool required = true) {
  const auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) {
    if (!required) return std::string();
    return std::unexpected("the release document has no `" + std::string(key) + "`" + std::string(where));
  }
  if (!it->is_string())
    return std::unexpected("`" + std::string(key) + "`" + std::string(where) + " of the release document is not a string");
  return it->get<std::string>();
}

}  // namespace

std::expected<Release, std::string> parse_release_document(std::string_view text, std::string_view platform) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected("the release document is not valid JSON: " + parsed.error().to_string());
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(std::string("the release document is not a JSON object"));
  Release out;
  auto version = text_member(doc, "version", "");
  if (!version) return std::unexpected(version.error());
  auto semver = semver::SemVer::parse(*version);
  if (!semver) return std::unexpected("the release version `" + *version + "` is not a semantic version: " + semver.error());
  auto notes = text_member(doc, "notes", "", false);
  if (!notes) return std::unexpected(notes.error());
  auto date = text_member(doc, "pub_date", "", false);
  if (!date) return std::unexpected(date.error());

  const nlohmann::json* entry = &doc;
  std::string where;
  // A null `platforms` counts as absent, so the top-level package serves. Once the object is
  // there, a platform missing from it is an error, even if a top-level url exists.
  if (const auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(std::string("`platforms` of the release document is not an object"));
    const auto it = platforms->find(std::string(platform));
    if (it == platforms->end())
      return std::unexpected("the release " + *version + " offers no package for Linux (" + std::string(platform) + ")");
    if (!it->is_object())
      return std::unexpected("`platforms." + std::string(platform) + "` of the release document is not an object");
    // Points into the document held by `parsed`, which therefore has to live until the members are
    // read.
    entry = &*it;
    where = " in platforms." + std::string(platform);
  }
  auto url = text_member(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  // Moved only here because the messages above still quote `*version`.
  out.version_text = std::move(*version);
  out.version = std::move(*semver);
  out.notes = std::move(*notes);
  out.pub_date = std::move(*date);
  out.url = std::move(*url);
  out.signature = std::move(*signature);
  out.raw = doc;
  return out;
}

bool ProgressGate::add(std::uint64_t chunk) {
  received_ += chunk;
  // The distance runs from the last reported total, not from multiples of `step`: after a report
  // at 65536 the next comes at 327680 or later.
  if (reported_ != 0 && received_ - reported_ < step) return false;
  reported_ = received_;
  return true;
}

}  // namespace plivor::app::updater
