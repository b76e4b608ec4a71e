/*
 * Decides whether the terms of use still have to be accepted, by comparing the version date stored
 * in the data folder with the date of the English terms. The gate and the status both go through
 * read_terms_acceptance, which turns a missing, unreadable or invalid record into none, so a
 * doubtful file closes the gate instead of opening it. Saving goes the other way through the same
 * field table, so reader and writer agree on the keys.
 */
#include "core/legal/acceptance.hpp"

#include <array>
#include <chrono>

#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/files/stale_temporaries.hpp"
#include "core/json/record.hpp"
#include "core/legal/frontmatter.hpp"
#include "core/logging/log.hpp"

namespace plivor::json {

// Ties the keys of the file to the fields of Acceptance. The specialization has to stand before
// the first use of from_text or file_text with this type, and inside plivor::json, where the
// primary template lives.
template <>
struct RecordOf<legal::Acceptance> {
  // Built on the first call and shared afterwards. A record without `termsVersion` or `acceptedAt`
  // does not parse, while one without `schema` still does, and keys not named here do not
  // invalidate the file.
  static const Record<legal::Acceptance>& record() {
    static const Record<legal::Acceptance> r = Record<legal::Acceptance>("Acceptance")
                                                   .optional("schema", &legal::Acceptance::schema, {.null = Null::value})
                                                   .required("termsVersion", &legal::Acceptance::terms_version)
                                                   .required("acceptedAt", &legal::Acceptance::accepted_at)
                                                   .ignore_unknown();
    return r;
  }
};

}  // namespace plivor::json

namespace plivor::legal {

namespace {

// The record is three short members; anything near this size is not ours.
constexpr std::size_t max_acceptance_bytes = 64 * 1024;

constexpr std::string_view invalid_message = "ignoring an invalid terms acceptance; the notice is shown again";

std::filesystem::path acceptance_path(const std::filesystem::path& data_dir) { return data_dir / acceptance_file_name; }

// Byte order, shorter prefix first: the order of YYYY-MM-DD dates.
bool version_at_least(std::string_view stored, std::string_view current) { return stored.compare(current) >= 0; }

// Both sides must be present: without a record nothing was accepted, and without a current version
// there is nothing to compare with, so either gap keeps the gate closed. An acceptance of a later
// version than the current one also counts.
bool gate_open(const std::optional<Acceptance>& acceptance, const std::optional<std::string>& current) {
  return acceptance && current && version_at_least(acceptance->terms_version, *current);
}

// The English date decides for every language, so a German reader's gate does not depend on the
// German text's own date.
bool gate_open(const std::optional<Acceptance>& acceptance, const LegalLibrary& library) {
  return gate_open(acceptance, library.terms.en.updated);
}

// The built-in English terms' `updated`, as builtin_terms() reads it.
const std::optional<std::string>& builtin_terms_version() {
  // Parses the front matter only, once per process, which spares the gate the Markdown rendering
  // that builtin_terms() would start. A failed parse is kept as well and leaves the gate closed
  // for the life of the process.
  static const std::optional<std::string> version = []() -> std::optional<std::string> {
    auto parsed = parse_frontmatter(builtin_texts().terms_en);
    if (!parsed) return std::nullopt;
    // A member of a local is not moved implicitly on return, so without std::move the string would
    // be copied.
    return std::move(parsed->updated);
  }();
  return version;
}

}  // namespace

std::optional<Acceptance> read_terms_acceptance(const std::filesystem::path& data_dir) {
  const auto path = acceptance_path(data_dir);
  auto bytes = files::read_file(path, max_acceptance_bytes);
  if (!bytes) {
    // No file is the normal state before the first acceptance, so it gets no warning.
    if (bytes.error().error == std::errc::no_such_file_or_directory) return std::nullopt;
    logging::warn(log_target, "cannot read the terms acceptance; the notice is shown again",
                  {{"path", path}, {"error", bytes.error().message()}});
    return std::nullopt;
  }
  auto record = json::from_text<Acceptance>(*bytes);
  if (!record) {
    logging::warn(log_target, invalid_message, {{"path", path}, {"error", record.error().to_string()}});
    return std::nullopt;
  }
  // The gate compares bytes, which orders dates only while both have the fixed zero-padded form,
  // where month 09 sorts before month 10. A stored "9" would compare greater than a date starting
  // with "2" and open the gate, so such a record is dropped here.
  if (!is_version_date(record->terms_version)) {
    const std::string error = "termsVersion " + record->terms_version + " is not a YYYY-MM-DD date";
    logging::warn(log_target, invalid_message, {{"path", path}, {"error", error}});
    return std::nullopt;
  }
  return std::move(*record);
}

bool terms_accepted(const std::filesystem::path& data_dir, const LegalLibrary& library) {
  return gate_open(read_terms_acceptance(data_dir), library);
}

bool terms_accepted(const std::filesystem::path& data_dir) {
  return gate_open(read_terms_acceptance(data_dir), builtin_terms_version());
}

// Reads the record once, so `required` and `accepted_at` describe the same file even if another
// save lands meanwhile. The versions come from the English documents; `language` only picks the
// texts to show.
LegalStatus build_legal_status(const std::filesystem::path& data_dir, std::string_view language,
                               const LegalLibrary& library) {
  const auto acceptance = read_terms_acceptance(data_dir);
  LegalStatus status;
  status.required = !gate_open(acceptance, library);
  status.terms_version = library.terms.en.updated.value_or("");
  status.privacy_version = library.privacy.en.updated.value_or("");
  // Set for an outdated acceptance too, so `required` can be true while a time is present.
  if (acceptance) status.accepted_at = acceptance->accepted_at;
  status.terms = select_language(library.terms, language);
  status.privacy = select_language(library.privacy, language);
  status.license = library.license;
  return status;
}

nlohmann::ordered_json legal_status_json(const LegalStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["required"] = status.required;
  out["termsVersion"] = status.terms_version;
  out["privacyVersion"] = status.privacy_version;
  // Both branches are wrapped because the conditional operator needs one common type; a missing
  // time becomes null and the key stays present.
  out["acceptedAt"] = status.accepted_at ? nlohmann::ordered_json(*status.accepted_at) : nlohmann::ordered_json(nullptr);
  out["terms"] = document_json(status.terms);
  out["privacy"] = document_json(status.privacy);
  out["license"] = document_json(status.license);
  return out;
}

std::string acceptance_file_text(const Acceptance& acceptance) { return json::file_text(acceptance); }

std::uint64_t now_epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives a negative count, and casting -5 straight to unsigned would
  // yield a huge time, so it becomes 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Best effort: a file that cannot be removed is logged and the caller learns nothing of it. The
// target list holds just the acceptance file's name, which leaves other owners' temporaries to
// them.
void sweep_acceptance_temporaries(const std::filesystem::path& data_dir) {
  static constexpr std::array<std::string_view, 1> targets{acceptance_file_name};
  const auto sweep = files::sweep_stale_temporaries(data_dir, targets);
  for (const auto& path : sweep.removed)
    logging::info(log_target, "removed temporary file of an interrupted acceptance save", {{"path", path}});
  for (const auto& [path, error] : sweep.failed)
    logging::warn(log_target, "cannot remove temporary file of an interrupted acceptance save",
                  {{"path", path}, {"error", error.message()}});
}

// Stores the English version of the given library, the same value the gate compares with, so a
// later check against that library finds the two equal. The time is taken as given and not
// checked.
std::expected<void, std::string> record_terms_acceptance(const std::filesystem::path& data_dir,
                                                         std::uint64_t accepted_at, const LegalLibrary& library) {
  const auto path = acceptance_path(data_dir);
  // Gives both failure paths the same frame around their reason.
  auto fail = [&](std::string_view reason) {
    return std::unexpected("cannot save the acceptance to " + path.string() + ": " + std::string(reason) +
                           "; make the folder writable and accept again");
  };
  const auto& version = library.terms.en.updated;
  // Tested before anything is written, so an existing record survives when the terms carry no
  // date.
  if (!version) {
    return fail("the bundled terms of use carry no `updated` date, so this build cannot record an acceptance; "
                "reinstall plivor");
  }
  const Acceptance acceptance{1, *version, accepted_at};
  if (auto written = files::write_atomic(path, acceptance_file_text(acceptance)); !written) {
    return fail(written.error().message());
  }
  return {};
}

}  // namespace plivor::legal
