/*
 * Turns manifest text into a PluginManifest in three steps. read_raw_manifest walks the root
 * object and stops at the first wrong type, duplicate or missing required member. adjust_manifest
 * then moves the values over, dropping unusable optional parts with a note in the diagnostics.
 * validation_error finally checks what a run needs. parse_manifest runs them in this order and
 * labels a failure as json for the first step and invalid for the later ones.
 */
#include "core/plugins/manifest/manifest.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/plugins/manifest/strict_json.hpp"

namespace plivor::plugins {

namespace {

using detail::describe_json_value;
using nlohmann::json;

std::string type_error(const json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// Accepts a plain string or an object with a single key and a null value, so `"python"` and
// `{"python": null}` read the same. Other JSON types give "expected value".
std::expected<PluginRuntime, std::string> read_runtime(const json& v) {
  auto variant = [](const std::string& s) -> std::expected<PluginRuntime, std::string> {
    if (auto runtime = ::plivor::json::enum_from_name<PluginRuntime>(s)) return *runtime;
    return std::unexpected("unknown variant `" + s + "`, expected `python` or `exec`");
  };
  if (v.is_string()) return variant(v.get<std::string>());
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    auto r = variant(v.begin().key());
    if (!r) return r;
    if (!v.begin().value().is_null()) return std::unexpected(type_error(v.begin().value(), "unit variant"));
    return r;
  }
  return std::unexpected(std::string("expected value"));
}

// The values as read, before anything is dropped. `seen` records each known key, including a null
// optional member or `store`, which leave no value here; the duplicate and missing field checks
// rely on it.
struct RawManifest {
  std::optional<std::string> id, name, version;
  std::optional<std::uint32_t> protocol_version;
  std::optional<PluginRuntime> runtime;
  std::optional<json> tiles;
  std::optional<json> description, entry, command, settings_schema;
  std::map<std::string, json> extra;
  std::set<std::string> seen;
};

}  // namespace

std::string ManifestReadError::text() const {
  switch (kind) {
    case Kind::io: return "cannot read " + path.string() + ": " + error;
    case Kind::json: return path.string() + " is not a valid manifest: " + error;
    case Kind::invalid: return "invalid manifest " + path.string() + ": " + error;
  }
  return error;
}

// Returns the reason for refusing the entry, or nothing when it is acceptable. It looks at the
// text alone and does not touch the file system.
std::optional<std::string> check_entry_path(std::string_view entry) {
  if (entry.empty()) return "entry must not be empty";
  if (entry.front() == '-') return "entry must not begin with \"-\"";
  if (entry.front() == '/' || entry.front() == '\\' ||
      (entry.size() >= 2 && entry[1] == ':'))  // a drive prefix on any platform
    return "entry must be a relative path inside the plugin folder";
  std::size_t start = 0;
  // Splits at both slash kinds and compares whole segments, so `a/../b` is refused while `a..b`
  // passes. The last segment sets `start` past the size, which ends the loop.
  while (start <= entry.size()) {
    std::size_t end = entry.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = entry.size();
    if (entry.substr(start, end - start) == "..") return "entry must not contain \"..\"";
    start = end + 1;
  }
  if (entry.find('\0') != std::string_view::npos) return "entry must not contain NUL";
  return std::nullopt;
}

namespace {

// The declared members, and `store`, which the store installer reads from the file itself.
const std::vector<std::string_view>& declared_members() {
  static const std::vector<std::string_view> declared = ::plivor::json::RecordOf<PluginManifest>::record().keys();
  return declared;
}

// Reading: the root object member by member, strict about the members a run needs.
std::expected<RawManifest, detail::JsonError> read_raw_manifest(std::string_view text) {
  RawManifest raw;
  static const std::vector<std::string_view> required = ::plivor::json::RecordOf<PluginManifest>::record().keys(true);
  const auto& declared = declared_members();
  auto known = [&](const std::string& key) {
    // `store` counts as known so that it is not reported as an unsupported field, although its
    // value is not kept.
    return key == "store" || std::find(declared.begin(), declared.end(), key) != declared.end();
  };
  auto visit = [&](const std::string& key, json v) -> std::expected<void, std::string> {
    if (!known(key)) {
      // Unknown keys skip the duplicate check; a repeated one just overwrites the earlier value.
      raw.extra[key] = std::move(v);
      return {};
    }
    if (!raw.seen.insert(key).second) return std::unexpected("duplicate field `" + key + "`");
    if (key == "id" || key == "name" || key == "version") {
      if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
      (key == "id" ? raw.id : key == "name" ? raw.name : raw.version) = v.get<std::string>();
    } else if (key == "protocolVersion") {
      // nlohmann stores a non-negative integer literal as unsigned, so a negative number reaches
      // the next branch and a fraction such as 1.0 the last one.
      if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        raw.protocol_version = static_cast<std::uint32_t>(n);
      } else if (v.is_number_integer()) {
        return std::unexpected("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected u32");
      } else {
        return std::unexpected(type_error(v, "u32"));
      }
    } else if (key == "runtime") {
      auto r = read_runtime(v);
      if (!r) return std::unexpected(r.error());
      raw.runtime = *r;
    } else if (key == "tiles") {
      if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
      raw.tiles = std::move(v);
    } else if (!v.is_null()) {
      if (key == "description") raw.description = std::move(v);
      else if (key == "entry") raw.entry = std::move(v);
      else if (key == "command") raw.command = std::move(v);
      else if (key == "settingsSchema") raw.settings_schema = std::move(v);
      // `store` is read by the store installer from the file itself.
    }
    return {};
  };
  auto at_end = [&]() -> std::expected<void, std::string> {
    // A required member that was seen was read (a bad value stopped the read).
    for (auto key : required) {
      if (!raw.seen.contains(std::string(key))) return std::unexpected("missing field `" + std::string(key) + "`");
    }
    return {};
  };
  if (auto r = detail::read_root_object(text, "struct RawPluginManifest", visit, at_end); !r)
    return std::unexpected(r.error());
  return raw;
}

// Adjusting: the lenient members are kept or dropped, each drop described in the diagnostics.
PluginManifest adjust_manifest(RawManifest raw) {
  // The required members are dereferenced without a test here, so the caller must have checked
  // that they are set.
  PluginManifest m;
  m.id = *raw.id;
  m.name = *raw.name;
  m.version = *raw.version;
  m.protocol_version = *raw.protocol_version;
  m.runtime = *raw.runtime;
  auto& diag = m.diagnostics;
  if (!raw.extra.empty()) {
    std::string supported;
    for (auto key : declared_members()) supported += std::string(key) + ", ";
    diag.push_back("unknown root fields " + join_unknown_keys(raw.extra) + " were ignored; supported root fields are " +
                   supported + "and store");
  }
  auto ptr = [](const std::optional<json>& v) { return v ? &*v : nullptr; };
  m.description = read_lenient_string(ptr(raw.description), "description", "a string", diag);
  m.entry = read_lenient_string(ptr(raw.entry), "entry", "a string", diag);
  if (raw.command) {
    bool ok = raw.command->is_array();
    // One element that is not a string drops the whole command, since running it with an argument
    // missing would change its meaning. An empty array passes without a note and is only refused
    // later, for the exec runtime.
    if (ok)
      for (const auto& e : *raw.command) ok = ok && e.is_string();
    if (ok) {
      for (const auto& e : *raw.command) m.command.push_back(e.get<std::string>());
    } else {
      diag.push_back("command was ignored; use an array of strings");
    }
  }
  std::vector<PluginTileDef> read;
  for (std::size_t i = 0; i < raw.tiles->size(); ++i)
    if (auto t = parse_tile_def(i, (*raw.tiles)[i], diag)) read.push_back(std::move(*t));
  std::set<std::string> ids;
  for (auto& t : read) {
    // The first tile with an id wins. Only tiles that parsed get this far, so a dropped tile does
    // not reserve its id.
    if (!ids.insert(t.id).second) {
      diag.push_back("the later tile with duplicate id " + detail::quote_escaped(t.id) +
                     " was ignored; use unique tile ids");
      continue;
    }
    m.tiles.push_back(std::move(t));
  }
  m.settings_schema = std::move(raw.settings_schema);
  return m;
}

// Validating: what a run needs, the first failure's text.
std::optional<std::string> validation_error(const PluginManifest& m) {
  // The order decides which problem is reported when there are several, as only the first is
  // returned.
  if (!is_valid_plugin_id(m.id)) return "id \"" + m.id + "\" must be non-empty and contain only [a-z0-9-]";
  if (m.protocol_version != 1)
    return "protocolVersion " + std::to_string(m.protocol_version) + " is not supported (this plivor speaks version 1)";
  // Checked after adjusting, so a manifest whose tiles were all dropped fails here like one with
  // an empty array.
  if (m.tiles.empty()) return "\"tiles\" must contain at least one tile";
  // Each runtime checks only its own member: python ignores `command`, and exec ignores `entry`.
  if (m.runtime == PluginRuntime::python) {
    if (!m.entry || m.entry->empty()) return "runtime \"python\" requires an \"entry\" script file";
    // The entry is joined to the plugin folder and handed to the interpreter as an argument.
    if (auto why = check_entry_path(*m.entry))
      return "entry " + detail::quote_escaped(*m.entry) + " is not allowed: " + *why +
             "; use a script path relative to the plugin folder";
  } else if (m.command.empty()) {
    return "runtime \"exec\" requires a non-empty \"command\" array";
  } else if (m.command.front().empty()) {
    // An empty program can never start; said here rather than at every launch.
    return "runtime \"exec\" requires a program as the first \"command\" element; it is empty";
  }
  return std::nullopt;
}

}  // namespace

std::expected<PluginManifest, ManifestReadError> parse_manifest(std::string_view text,
                                                                const std::filesystem::path& manifest_path) {
  auto invalid = [&](std::string message) {
    return std::unexpected(ManifestReadError{ManifestReadError::Kind::invalid, manifest_path, std::move(message)});
  };
  auto raw = read_raw_manifest(text);
  if (!raw) return std::unexpected(ManifestReadError{ManifestReadError::Kind::json, manifest_path, raw.error().text()});
  // The required keys come from the PluginManifest record while adjust_manifest relies on this
  // fixed set. If the record stopped requiring one of them, this turns its absence into an error
  // instead of a read of an empty optional.
  if (!raw->id || !raw->name || !raw->version || !raw->protocol_version || !raw->runtime || !raw->tiles)
    return invalid("the manifest reader and its declaration disagree on the required fields");
  PluginManifest m = adjust_manifest(std::move(*raw));
  if (auto error = validation_error(m)) return invalid(std::move(*error));
  return m;
}

bool is_valid_plugin_id(std::string_view id) {
  if (id.empty()) return false;
  // Compares plain ASCII ranges, so the result does not depend on the locale. `my-plugin2` passes,
  // while `My.Plugin` fails at its first letter.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace plivor::plugins
