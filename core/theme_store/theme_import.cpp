// The import of a theme file from anywhere on disk (declared in theme_file_store.hpp).
#include <utility>

#include "core/text/utf8.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::themes {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t max_import_name = 64;
}

// Works on whole UTF-8 sequences, so a dropped multi-byte letter counts as one character. "My
// Theme (2)" becomes "my-theme-2": the space and the " (" each turn into one dash, and the final
// ")" leaves none.
std::string derive_import_theme_name(std::string_view stem) {
  if (!text::is_valid_utf8(stem)) return {};
  std::string name;
  bool pending_separator = false;
  for (std::size_t i = 0; i < stem.size();) {
    const auto seq = text::utf8_sequence_at(stem, i);
    i += seq.length;
    char kept = 0;
    if (seq.scalar >= 'A' && seq.scalar <= 'Z') kept = static_cast<char>(seq.scalar - 'A' + 'a');
    else if ((seq.scalar >= 'a' && seq.scalar <= 'z') || (seq.scalar >= '0' && seq.scalar <= '9')) kept = static_cast<char>(seq.scalar);
    if (kept == 0) {
      // The dash waits for the next kept character. Dropped characters at the start find an empty
      // name and set nothing; those at the end are never followed by a flush.
      pending_separator = !name.empty();
      continue;
    }
    if (pending_separator) name += '-';
    pending_separator = false;
    name += kept;
  }
  // Kept characters are ASCII, so bytes equal characters here. The cut can fall right behind a
  // dash: 63 letters, a dash and more letters are cut to 64, and the loop below then leaves 63.
  if (name.size() > max_import_name) name.resize(max_import_name);
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name;
}

ThemeIoError detail::import_read_error(const fs::path& file, const ThemeReadError& error) {
  switch (error.kind) {
    // A folder given as the file ends up here as NotFound, whereas a missing file is of kind os
    // and becomes an Io error with the system's text.
    case ThemeReadError::Kind::not_regular: return ThemeIoError::not_found(file.string() + " is not a regular file");
    case ThemeReadError::Kind::too_large:
      return ThemeIoError::invalid_document({"file is larger than 512 KiB — not a theme document"});
    case ThemeReadError::Kind::os: break;
  }
  return ThemeIoError::io("read", file, error.text());
}

std::expected<std::string, ThemeIoError> import_theme_file(const fs::path& data_dir, const fs::path& file, bool overwrite) {
  // One open and one bounded read: a file that grows or is swapped after a size check is never
  // read into memory beyond the limit.
  auto bytes = detail::read_theme_file(file, max_theme_file_bytes);
  if (!bytes) return std::unexpected(detail::import_read_error(file, bytes.error()));

  const std::string stem = file.filename().stem().string();
  std::string name = derive_import_theme_name(stem);
  // A stem that is not valid UTF-8 is replaced by an empty name, which keeps broken bytes out of
  // the error text.
  if (name.empty()) return std::unexpected(ThemeIoError::invalid_name(text::is_valid_utf8(stem) ? stem : std::string()));
  // write_theme_file would refuse the name as well; checking it here reports the name before any
  // fault in the content.
  if (is_bundled_theme_name(name)) return std::unexpected(ThemeIoError::bundled_read_only(std::move(name)));
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(ThemeIoError::io("read", file, "stream did not contain valid UTF-8"));
  const auto object = read_theme_json_object(*bytes);
  if (!object) return std::unexpected(ThemeIoError::parse(file, object.error().to_string()));
  auto doc = validate_theme_document_object(*object);
  if (!doc) return std::unexpected(ThemeIoError::invalid_document(std::move(doc.error())));
  // A document with nothing but meta is refused here.
  if (doc->tokens.empty() && doc->settings.empty()) {
    return std::unexpected(ThemeIoError::invalid_document(
        {"the file contains no theme tokens and no settings block — not a theme document"}));
  }
  // The validated document is serialised anew, so the stored bytes can differ from the imported
  // ones. The call takes the theme I/O lock itself, so the import must not hold it.
  auto written = write_theme_file(data_dir, name, *doc, overwrite);
  if (!written) return std::unexpected(std::move(written.error()));
  return name;
}

}  // namespace plivor::themes
