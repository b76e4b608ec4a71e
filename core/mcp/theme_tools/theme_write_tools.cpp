// theme_write and theme_remove: every check before the one atomic write, and the removal under
// the configuration lock so the theme cannot become active between the check and the delete.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config/config_paths.hpp"
#include "core/json/reader.hpp"
#include "core/mcp/bar_tools/config_write.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"
#include "core/store/client/store_client.hpp"
#include "core/text/quote.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::mcp {

namespace {

namespace fs = std::filesystem;

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

// Joins with "; " between entries only, so a single reason comes out unchanged and two become "a;
// b".
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "; " : "") + texts[i];
  return out;
}

constexpr std::string_view kNotATokenObject = "`tokens` must be a JSON object mapping CSS custom-property names to string values";

// Stops at the first bad entry in name order: with a number under "--b" and a bad value under
// "--a", only "--a" is reported. A refusal returns no partial map.
std::expected<themes::TokenMap, RpcError> checked_tokens(const nlohmann::json& tokens) {
  if (tokens.is_string()) {
    // The string is parsed only to choose the message and is never accepted as tokens. Text
    // holding an object means the caller encoded it once too often; text holding anything else
    // gets the general message.
    auto inner = json::parse(tokens.get_ref<const std::string&>());
    if (inner && inner->is_object()) {
      return std::unexpected(invalid("`tokens` arrived as a JSON-encoded string; pass a real JSON object"));
    }
    return std::unexpected(invalid(std::string(kNotATokenObject)));
  }
  if (!tokens.is_object()) return std::unexpected(invalid(std::string(kNotATokenObject)));
  themes::TokenMap out;
  for (const auto& [name, value] : tokens.items()) {  // ascending byte order of the names
    // The type is tested before get_ref below, which throws if the value is not a string.
    if (!value.is_string()) return std::unexpected(invalid("token " + text::quote_escaped(name) + " must have a string value"));
    const std::string& text = value.get_ref<const std::string&>();
    if (auto reason = themes::validate_theme_token(name, text)) {
      return std::unexpected(invalid("invalid token " + text::quote_escaped(name) + ": " + *reason));
    }
    out.emplace(name, text);
  }
  return out;
}

// The block as the document keeps it, after every entry was tried on a default configuration.
std::expected<nlohmann::json, RpcError> checked_settings(const nlohmann::json& settings) {
  // Checks the shape of the block first; the trial after it needs a block that has already passed.
  auto block = themes::validate_theme_settings_block(settings);
  if (!block) return std::unexpected(invalid(std::move(block.error())));
  // A trial run whose resulting configuration is thrown away. It starts from the defaults, so the
  // verdict does not depend on the running configuration, and each setting it skips becomes part
  // of one joined message.
  const auto tried = config::apply_allowed_theme_settings(config::PlivorConfig::defaults(), *block);
  if (!tried.skipped.empty()) return std::unexpected(invalid("invalid theme settings: " + joined(tried.skipped)));
  return std::move(*block);
}

// Returns the closing sentence without its "; ", which the caller adds. The name goes in
// unescaped, which works because it has already passed the name check and holds only a-z, 0-9 and
// '-'.
std::string activation_text(bool active, const std::string& name) {
  if (active) {
    return "this is the ACTIVE theme \u2014 explicitly switch to another theme and back to apply both its tokens and "
           "activation settings (e.g. settings_set(\"theme\", \"default\") and back)";
  }
  return "activate it via settings_set(\"theme\", \"" + name + "\")";
}

}  // namespace

// Gathers the checked parts in doc and writes only once all of them have passed, so a refusal
// leaves the disk as it was. The checks run from name to meta, and callers see that order in which
// error they get.
std::expected<AckResult, RpcError> theme_write(const McpServer& server, ThemeWriteParams params) {
  // A reference into params, which stays valid to the end because only the tokens, settings and
  // meta are read from it afterwards.
  const std::string& name = params.name;
  if (auto named = check_theme_name(name); !named) return std::unexpected(std::move(named.error()));
  // Without this refusal, a write under a name such as "paper" would place a file that patches the
  // compiled-in theme.
  if (themes::is_bundled_theme_name(name)) {
    return std::unexpected(invalid(
        "\"" + name +
        "\" is a compiled-in theme and read-only; to vary it, write your tokens under a NEW name (it inherits bundled "
        "default) or patch this bundled base with a same-named drop-in file edited by hand"));
  }
  themes::ThemeDocument doc;
  auto tokens = checked_tokens(params.tokens);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  doc.tokens = std::move(*tokens);
  // An absent block leaves doc.settings at its default, and the message below then says nothing
  // about settings. The meta block is skipped in the same way.
  if (params.settings) {
    auto settings = checked_settings(*params.settings);
    if (!settings) return std::unexpected(std::move(settings.error()));
    doc.settings = std::move(*settings);
  }
  if (params.meta) {
    auto meta = themes::validate_theme_meta_block(*params.meta);
    if (!meta) return std::unexpected(invalid("invalid theme meta: " + joined(meta.error())));
    doc.meta = std::move(*meta);
  }

  // Decides only the closing hint; a file that cannot be looked at counts as new.
  std::error_code probe;
  // Must run before the write, since afterwards the file exists either way. The error_code
  // overload keeps a failed look from throwing.
  const fs::file_status status = fs::status(themes::theme_file_path(server.data_dir(), name), probe);
  const bool is_new = probe || !fs::exists(status);

  // All input has been validated by now, so a failure here is reported as internal.
  auto written = themes::write_theme_file(server.data_dir(), name, doc, true);
  if (!written) return std::unexpected(RpcError{kInternalError, written.error().text(), {}});
  // Read after the write and without the configuration lock; it only picks the wording. A server
  // without a configuration owner counts the theme as not active.
  const bool active = server.config() && server.config()->current_config().theme == name;

  std::string message = "wrote " + written->path.string() + " with " + std::to_string(doc.tokens.size()) + " token(s)";
  if (!doc.settings.empty()) {
    message += " and " + std::to_string(doc.settings.size()) + " activation setting(s) (applied one-shot on every activation)";
  }
  message += "; " + activation_text(active, name);
  if (is_new) message += " After final verification, follow plugin_guide(section=\"publishing\").offer.";
  return AckResult{std::move(message)};
}

// Runs the active check and the delete inside one write_config call, then tells the store. A
// refusal from inside the callback comes back as the error of write_config.
std::expected<AckResult, RpcError> theme_remove(const McpServer& server, ThemeRemoveParams params) {
  const std::string& name = params.name;
  if (auto named = check_theme_name(name); !named) return std::unexpected(std::move(named.error()));
  // Held through the delete, so the theme cannot be activated in between; the deleter takes the
  // theme file lock inside it.
  auto removed = write_config(server, [&](const config::PlivorConfig& current)
                                          -> std::expected<std::pair<config::PlivorConfig, bool>, RpcError> {
    // Compiled-in names skip this check so that the deleter refuses them. Otherwise removing an
    // active "default" would be answered with the advice to switch to "default".
    if (!themes::is_bundled_theme_name(name) && current.theme == name) {
      return std::unexpected(invalid("theme \"" + name +
                                     "\" is active; use settings_set(\"theme\", \"default\") or another theme before removing it"));
    }
    auto deleted = themes::delete_dropin_theme(server.data_dir(), name);
    if (!deleted) {
      // Only a failed disk operation is internal. The other refusals of the deleter, such as a
      // compiled-in name or a missing file, are put down to the caller's arguments.
      const bool internal = deleted.error().kind == themes::ThemeIoError::Kind::Io;
      return std::unexpected(RpcError{internal ? kInternalError : kInvalidParams, deleted.error().text(), {}});
    }
    // Hands the current configuration back unchanged; the callback is here for the lock, not for
    // an edit.
    return std::pair{current, true};
  });
  if (!removed) return std::unexpected(std::move(removed.error()));
  // Reached only after a successful removal, so listeners never hear of one that was refused.
  // Without a store client the step is skipped and the answer stays the same.
  if (const auto& store = server.store_client()) store::broadcast_store_change(*store, store::StoreChangeReason::remove);
  return AckResult{"removed theme \"" + name + "\" and its store receipt"};
}

}  // namespace plivor::mcp
