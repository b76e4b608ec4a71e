// The error of the theme file store. Its display text is what the theme commands, the store's
// theme install and the agent tools show the user.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plivor::themes {

struct ThemeIoError {
  enum class Kind { InvalidName, BundledReadOnly, Exists, NotFound, InvalidDocument, Parse, Io, Serialize };

  Kind kind = Kind::Io;
  std::string name;                   // InvalidName, BundledReadOnly, Exists
  std::string message;                // NotFound: the whole text
  std::vector<std::string> messages;  // InvalidDocument
  std::string action;                 // Io
  std::string what;                   // Serialize: "theme" or "theme metadata"
  std::filesystem::path path;         // Parse, Io
  std::string source;                 // Parse, Io, Serialize: the underlying error's text

  static ThemeIoError invalid_name(std::string name);
  static ThemeIoError bundled_read_only(std::string name);
  static ThemeIoError exists(std::string name);
  static ThemeIoError not_found(std::string message);
  static ThemeIoError invalid_document(std::vector<std::string> messages);
  static ThemeIoError parse(std::filesystem::path path, std::string source);
  static ThemeIoError io(std::string action, std::filesystem::path path, std::string source);
  static ThemeIoError serialize(std::string what, std::string source);

  // "theme name \"x\" must be non-empty and contain only [a-z0-9-]" and the other user texts.
  std::string text() const;
  // The variant and its fields by name, for logs: `Io { action: "read", path: "...", source: "..." }`.
  std::string debug() const;
};

}  // namespace plivor::themes
