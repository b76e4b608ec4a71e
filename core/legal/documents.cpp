/*
 * Turns the embedded texts into titled HTML documents and keeps them for the life of the process.
 * Terms and privacy texts pass through the front matter parser and then the renderer, while the
 * licence goes to the renderer whole. Each accessor prepares only its own documents, so asking for
 * the terms does not render the rest.
 */
#include "core/legal/documents.hpp"

#include "core/legal/frontmatter.hpp"
#include "core/legal/render.hpp"
#include "core/logging/log.hpp"

namespace plivor::legal {

namespace detail {
// A const at namespace scope has internal linkage by default; `extern` makes these names refer to
// definitions shared across the program.
extern const std::string_view terms_de_text;
extern const std::string_view terms_en_text;
extern const std::string_view privacy_de_text;
extern const std::string_view privacy_en_text;
extern const std::string_view license_text;
}  // namespace detail

const LegalTexts& builtin_texts() {
  // Filled by position, and all fields have the same type, so a swapped pair would compile and
  // show the wrong text. Keep the order of LegalTexts.
  static const LegalTexts texts{detail::terms_de_text, detail::terms_en_text, detail::privacy_de_text,
                                detail::privacy_en_text, detail::license_text};
  return texts;
}

// `what` and `language` serve the log line only. For the English terms, the empty document's
// missing date also keeps the gate closed.
LegalDocument parse_legal_document(std::string_view what, std::string_view language, std::string_view text) {
  auto parsed = parse_frontmatter(text);
  if (!parsed) {
    logging::error(log_target, "bundled legal text is invalid; the notice shows an empty page",
                   {{"what", what}, {"language", language}, {"error", frontmatter_error_message(parsed.error())}});
    return {};
  }
  // The body is a view into `text`, rendered before the call returns, so the result owns all its
  // strings.
  return LegalDocument{std::move(parsed->title), std::move(parsed->updated), render_legal_markdown(parsed->body)};
}

LegalDocument license_document(std::string_view text) {
  return LegalDocument{std::string(license_title), std::nullopt, render_legal_markdown(text)};
}

const LegalDocumentPair& builtin_terms() {
  // A function-local static is initialised once even under concurrent first calls. A document that
  // failed to parse or render stays empty until the process ends.
  static const LegalDocumentPair pair{parse_legal_document("terms", "de", builtin_texts().terms_de),
                                      parse_legal_document("terms", "en", builtin_texts().terms_en)};
  return pair;
}

const LegalDocumentPair& builtin_privacy() {
  static const LegalDocumentPair pair{parse_legal_document("privacy", "de", builtin_texts().privacy_de),
                                      parse_legal_document("privacy", "en", builtin_texts().privacy_en)};
  return pair;
}

const LegalDocument& builtin_license() {
  static const LegalDocument document = license_document(builtin_texts().license);
  return document;
}

// The library holds references, which stay good because they point at statics. Building it
// prepares all the documents.
LegalLibrary builtin_library() { return LegalLibrary{builtin_terms(), builtin_privacy(), builtin_license()}; }

const LegalDocument& select_language(const LegalDocumentPair& pair, std::string_view language) {
  // An exact match: "DE" or "de-AT" gets the English document.
  return language == "de" ? pair.de : pair.en;
}

nlohmann::ordered_json document_json(const LegalDocument& document) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["title"] = document.title;
  out["updated"] = document.updated ? nlohmann::ordered_json(*document.updated) : nlohmann::ordered_json(nullptr);
  out["html"] = document.html;
  return out;
}

}  // namespace plivor::legal
