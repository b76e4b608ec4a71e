/*
 * Checks the legal texts built into the program and the step that turns a text into a document of
 * title, date and HTML. The built-in texts are examined both raw and parsed, then a broken text
 * shows the fallback to an empty document, and the last test covers the JSON form and the choice
 * of language.
 */
#include "core/legal/documents.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"

namespace plivor::legal {
namespace {

TEST(BuiltinLegalDocuments, ParseWithTheirTitlesAndDates) {
  struct Expect {
    const LegalDocument& doc;
    const char* title;
  };
  const Expect docs[] = {{builtin_terms().de, "Nutzungsbedingungen"},
                         {builtin_terms().en, "Terms of use"},
                         {builtin_privacy().de, "Datenschutzhinweise der Desktop-App"},
                         {builtin_privacy().en, "Privacy notice for the desktop app"}};
  for (const auto& e : docs) {
    SCOPED_TRACE(e.title);
    EXPECT_EQ(e.doc.title, e.title);
    EXPECT_EQ(e.doc.updated, "2026-09-11");
    // The HTML starts at the first numbered section, so the title is not repeated in the body.
    EXPECT_EQ(e.doc.html.rfind("<h2>1. ", 0), 0u) << e.doc.html.substr(0, 80);
    EXPECT_EQ(e.doc.html.find("<img"), std::string::npos);
    EXPECT_EQ(e.doc.html.find("<script"), std::string::npos);
  }
  EXPECT_EQ(builtin_license().title, "MIT License");
  EXPECT_FALSE(builtin_license().updated);
  EXPECT_NE(builtin_license().html.find("Copyright (c) 2026 the plivor authors"), std::string::npos);
}

TEST(BuiltinLegalDocuments, TextsAreCrlfAndStructured) {
  const auto& texts = builtin_texts();
  for (std::string_view text : {texts.terms_de, texts.terms_en, texts.privacy_de, texts.privacy_en}) {
    ASSERT_EQ(text.substr(0, 5), "---\r\n");
    std::size_t sections = 0;
    // Counts second-level headings by the line break before them. A heading at offset 0 would be
    // missed, but the check above has shown that the text starts with `---`. The space keeps "###
    // " from matching.
    for (std::size_t at = text.find("\n## "); at != std::string_view::npos; at = text.find("\n## ", at + 1)) ++sections;
    EXPECT_TRUE(sections == 6 || sections == 5) << text.substr(0, 60);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
      // Guards the index below: at offset 0, subtracting one would wrap around.
      ASSERT_GT(at, 0u);
      ASSERT_EQ(text[at - 1], '\r');
    }
  }
}

TEST(ParseLegalDocument, BadTextLogsAndYieldsTheEmptyDocument) {
  logging::ScopedCapture capture;
  // The block is opened but never closed, so parsing fails although a title is present.
  const LegalDocument doc = parse_legal_document("terms", "en", "---\ntitle: T\n");
  EXPECT_TRUE(doc.title.empty());
  EXPECT_TRUE(doc.html.empty());
  EXPECT_FALSE(doc.updated);
  const auto hits = capture.find("plivor_core::legal", "bundled legal text is invalid; the notice shows an empty page");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fields.dump(),
            R"({"what":"terms","language":"en","error":"the frontmatter block is not closed by a `---` line"})");
}

TEST(LegalDocumentJson, KeyOrderAndNullDate) {
  EXPECT_EQ(document_json(LegalDocument{"L", std::nullopt, "<p>x</p>"}).dump(),
            R"({"title":"L","updated":null,"html":"<p>x</p>"})");
  // Compares addresses: the selection must return the stored document itself. The match is exact,
  // so "DE" and the empty code fall back to English.
  EXPECT_EQ(&select_language(builtin_terms(), "de"), &builtin_terms().de);
  for (const char* code : {"en", "fr", "de-AT", "DE", ""}) EXPECT_EQ(&select_language(builtin_terms(), code), &builtin_terms().en);
}

}  // namespace
}  // namespace plivor::legal
