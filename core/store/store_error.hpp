// The error of store operations, in the form the theme file store needs so far: a file step that
// failed, shown as "cannot <action> <path>: <error>".
#pragma once

#include <filesystem>
#include <string>

namespace plivor::store {

struct StoreError {
  enum class Kind { Io };

  Kind kind = Kind::Io;
  std::string action;
  std::filesystem::path path;
  std::string source;

  static StoreError io(std::string action, std::filesystem::path path, std::string source) {
    return {Kind::Io, std::move(action), std::move(path), std::move(source)};
  }

  std::string text() const { return "cannot " + action + " " + path.string() + ": " + source; }
};

}  // namespace plivor::store
