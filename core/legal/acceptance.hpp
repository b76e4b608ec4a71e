// The user's acceptance of the terms of use, kept in `legal.json` in the data folder, and the
// consent gate over it. Nothing is cached: every question reads the file again, so an acceptance
// recorded by one window is seen at once by every later check.
//
// Threads: any. The only writer replaces the file with one rename, so a reader sees the old or
// the new record, never a part.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/legal/documents.hpp"

namespace plivor::legal {

inline constexpr std::string_view acceptance_file_name = "legal.json";

struct Acceptance {
  std::uint32_t schema = 1;
  std::string terms_version;  // YYYY-MM-DD
  std::uint64_t accepted_at = 0;  // ms since 1970-01-01T00:00:00Z
};

// The record, or none: a missing file silently, any other failure with a WARN line.
std::optional<Acceptance> read_terms_acceptance(const std::filesystem::path& data_dir);

// True only for a valid record whose version is not less than the current terms version.
bool terms_accepted(const std::filesystem::path& data_dir, const LegalLibrary& library);
// The same against the built-in terms, whose version is read without rendering any document.
bool terms_accepted(const std::filesystem::path& data_dir);

struct LegalStatus {
  bool required = true;
  std::string terms_version;    // empty when the English terms carry no date
  std::string privacy_version;  // likewise for the English privacy notice
  std::optional<std::uint64_t> accepted_at;
  LegalDocument terms;
  LegalDocument privacy;
  LegalDocument license;
};

LegalStatus build_legal_status(const std::filesystem::path& data_dir, std::string_view language,
                               const LegalLibrary& library = builtin_library());

// Keys in field order, documents as {"title","updated","html"}.
nlohmann::ordered_json legal_status_json(const LegalStatus& status);

// The exact bytes of `legal.json`: two-space indentation, one key per line, a final line feed.
std::string acceptance_file_text(const Acceptance& acceptance);

// Removes the temporary files of `legal.json` that killed saves left in the data folder; once at
// the start, with the other owners of the folder's files.
void sweep_acceptance_temporaries(const std::filesystem::path& data_dir);

// Milliseconds since the epoch by the system clock; 0 before it.
std::uint64_t now_epoch_ms();

// Records an acceptance of the current terms at `accepted_at`. The error is the full text the
// settings window shows: "cannot save the acceptance to <path>: <reason>; make the folder
// writable and accept again".
std::expected<void, std::string> record_terms_acceptance(const std::filesystem::path& data_dir,
                                                         std::uint64_t accepted_at,
                                                         const LegalLibrary& library = builtin_library());

}  // namespace plivor::legal
