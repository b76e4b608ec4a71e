// The built-in legal documents: the terms of use and the privacy notice in German and English,
// and the licence. Each is parsed and rendered once per process, on first use, and shared
// read-only afterwards. The English terms' `updated` date is the current terms version.
//
// Threads: any; the first call of an accessor prepares its value, concurrent callers wait.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::legal {

inline constexpr std::string_view log_target = "plivor_core::legal";
// The licence document's fixed title.
inline constexpr std::string_view license_title = "MIT License";

struct LegalDocument {
  std::string title;
  std::optional<std::string> updated;  // YYYY-MM-DD; none for the licence and a failed text
  std::string html;
};

struct LegalDocumentPair {
  LegalDocument de;
  LegalDocument en;
};

// The five texts a build carries.
struct LegalTexts {
  std::string_view terms_de, terms_en, privacy_de, privacy_en, license;
};

// The documents the gate and the status read; the built-in ones unless a test gives its own.
struct LegalLibrary {
  const LegalDocumentPair& terms;
  const LegalDocumentPair& privacy;
  const LegalDocument& license;
};

const LegalTexts& builtin_texts();

// A text whose front matter is bad logs its error and yields the empty document.
LegalDocument parse_legal_document(std::string_view what, std::string_view language, std::string_view text);
LegalDocument license_document(std::string_view text);

const LegalDocumentPair& builtin_terms();
const LegalDocumentPair& builtin_privacy();
const LegalDocument& builtin_license();
LegalLibrary builtin_library();

// German for exactly "de", English for every other code.
const LegalDocument& select_language(const LegalDocumentPair& pair, std::string_view language);

// {"title":…,"updated":…|null,"html":…} in this order.
nlohmann::ordered_json document_json(const LegalDocument& document);

}  // namespace plivor::legal
