/*
 * Builds the theme store's error values and renders them. Each factory sets the kind and just the
 * fields that belong to it, and text() and debug() switch on the kind to read those fields back. A
 * new kind therefore needs a factory and a case in both switches. text() makes a sentence for the
 * user, debug() shows the variant with its fields.
 */
#include "core/theme_store/theme_io_error.hpp"

#include "core/text/quote.hpp"

#include <utility>

#include "core/json/value.hpp"

namespace plivor::themes {

namespace {
// Shared by the kinds that carry a name and nothing else.
ThemeIoError named(ThemeIoError::Kind kind, std::string name) {
  ThemeIoError e;
  e.kind = kind;
  e.name = std::move(name);
  return e;
}
}  // namespace

ThemeIoError ThemeIoError::invalid_name(std::string name) { return named(Kind::InvalidName, std::move(name)); }
ThemeIoError ThemeIoError::bundled_read_only(std::string name) { return named(Kind::BundledReadOnly, std::move(name)); }
ThemeIoError ThemeIoError::exists(std::string name) { return named(Kind::Exists, std::move(name)); }
// text() returns this message unchanged, so the caller words the whole sentence.
ThemeIoError ThemeIoError::not_found(std::string message) {
  ThemeIoError e;
  e.kind = Kind::NotFound;
  e.message = std::move(message);
  return e;
}
ThemeIoError ThemeIoError::invalid_document(std::vector<std::string> messages) {
  ThemeIoError e;
  e.kind = Kind::InvalidDocument;
  e.messages = std::move(messages);
  return e;
}
ThemeIoError ThemeIoError::parse(std::filesystem::path path, std::string source) {
  ThemeIoError e;
  e.kind = Kind::Parse;
  e.path = std::move(path);
  e.source = std::move(source);
  return e;
}
// The action must be a bare verb phrase, because text() puts "cannot " before it and the path
// behind it: "read", /d/a.json and "Permission denied" give "cannot read /d/a.json: Permission
// denied".
ThemeIoError ThemeIoError::io(std::string action, std::filesystem::path path, std::string source) {
  ThemeIoError e;
  e.kind = Kind::Io;
  e.action = std::move(action);
  e.path = std::move(path);
  e.source = std::move(source);
  return e;
}
ThemeIoError ThemeIoError::serialize(std::string what, std::string source) {
  ThemeIoError e;
  e.kind = Kind::Serialize;
  e.what = std::move(what);
  e.source = std::move(source);
  return e;
}

std::string ThemeIoError::text() const {
  switch (kind) {
    case Kind::InvalidName: return "theme name " + text::quote_escaped(name) + " must be non-empty and contain only [a-z0-9-]";
    case Kind::BundledReadOnly: return text::quote_escaped(name) + " is a compiled-in theme and read-only";
    case Kind::Exists: return "a theme named " + text::quote_escaped(name) + " already exists";
    case Kind::NotFound: return message;
    case Kind::InvalidDocument: {
      std::string out = "invalid theme document: ";
      // The messages "a" and "b" give "invalid theme document: a; b"; an empty list leaves just
      // the prefix.
      for (std::size_t i = 0; i < messages.size(); ++i) out += (i == 0 ? "" : "; ") + messages[i];
      return out;
    }
    case Kind::Parse: return "invalid theme document " + path.string() + ": " + source;
    case Kind::Io: return "cannot " + action + " " + path.string() + ": " + source;
    case Kind::Serialize: return "cannot serialize " + what + ": " + source;
  }
  // Reached only if kind holds none of the listed values. With no default case, a compiler can
  // warn when a new kind is not handled.
  return {};
}

std::string ThemeIoError::debug() const {
  using json::debug_string;
  switch (kind) {
    case Kind::InvalidName: return "InvalidName(" + debug_string(name) + ")";
    case Kind::BundledReadOnly: return "BundledReadOnly(" + debug_string(name) + ")";
    case Kind::Exists: return "Exists(" + debug_string(name) + ")";
    case Kind::NotFound: return "NotFound(" + debug_string(message) + ")";
    case Kind::InvalidDocument: {
      std::string out = "InvalidDocument([";
      // Each message is quoted on its own, so one that contains a comma still reads as one entry;
      // an empty list gives "InvalidDocument([])".
      for (std::size_t i = 0; i < messages.size(); ++i) out += (i == 0 ? "" : ", ") + debug_string(messages[i]);
      return out + "])";
    }
    case Kind::Parse:
      return "Parse { path: " + debug_string(path.string()) + ", source: " + debug_string(source) + " }";
    case Kind::Io:
      return "Io { action: " + debug_string(action) + ", path: " + debug_string(path.string()) +
             ", source: " + debug_string(source) + " }";
    case Kind::Serialize: return "Serialize { what: " + debug_string(what) + ", source: " + debug_string(source) + " }";
  }
  return {};
}

}  // namespace plivor::themes
