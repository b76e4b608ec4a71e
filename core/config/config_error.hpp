// The error of loading, saving and watching the configuration; its message is what commands and
// tools pass on.
#pragma once

#include <filesystem>
#include <string>

namespace plivor::config {

struct ConfigError {
  enum class Kind { Io, Parse, Serialize, Validation, Watch };

  Kind kind;
  std::filesystem::path path;  // Io and Parse
  std::string source;          // the I/O, reader, writer or notifier error text; the rule's message

  static ConfigError io(std::filesystem::path path, std::string source) { return {Kind::Io, std::move(path), std::move(source)}; }
  static ConfigError parse(std::filesystem::path path, std::string source) {
    return {Kind::Parse, std::move(path), std::move(source)};
  }
  static ConfigError serialize(std::string source) { return {Kind::Serialize, {}, std::move(source)}; }
  static ConfigError validation(std::string message) { return {Kind::Validation, {}, std::move(message)}; }
  static ConfigError watch(std::string source) { return {Kind::Watch, {}, std::move(source)}; }

  // "failed to access config path <path>: <error>" and the other user-facing texts.
  std::string message() const;
  // The structural form: `Io { path: "...", source: "..." }`, `Validation("...")`.
  std::string debug() const;
};

}  // namespace plivor::config
