/*
 * Works out start-up values from the environment, the account database, the executable's location
 * and the locale catalog. resource_folder comes first in the chain: its result feeds locate_uv and
 * sdk_folder, and builtin_plugin_ids lists a folder of bundled plugins. The functions keep no
 * state between calls; a missing value comes back as an empty optional, a null pointer or an error
 * text.
 */
#include "app/lifecycle/startup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cstdlib>
#include <system_error>

#include "core/logging/log.hpp"
#include "core/plugins/runtime/process_command.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::lifecycle {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> data_folder(const char* home_env, const char* account_home) {
  // An empty HOME counts as unset: "" with the account home "/home/u" gives "/home/u/.plivor".
  const char* home = home_env && *home_env ? home_env : account_home;
  if (!home || !*home) return std::unexpected(std::string("could not determine home directory"));
  return fs::path(home) / ".plivor";
}

// The pointer refers to storage owned by the C library, which a later user lookup may overwrite,
// so copy the text before another one.
const char* account_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_dir : nullptr;
}

bool has_provision_switch(std::span<char* const> args) {
  for (const char* arg : args)
    if (arg && std::string_view(arg) == "--provision") return true;
  return false;
}

std::optional<fs::path> resource_folder() {
  std::error_code ec;
  // The link names the running binary itself, so neither the working directory nor argv[0] affects
  // the result.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  const std::string error = ec ? ec.message() : std::string("the executable's path has no folder");
  logging::warn("plivor::runtime_paths", "cannot locate bundled runtime resources; set PLIVOR_UV or install uv on PATH",
                {{"error", error}});
  logging::warn("plivor::runtime_paths", "cannot locate plivor's adjacent uv; set PLIVOR_UV or install uv on PATH",
                {{"error", error}});
  return std::nullopt;
}

std::optional<fs::path> locate_uv(const std::optional<fs::path>& resource_dir) {
  // The same folder serves as resource folder and executable folder, since resource_folder returns
  // the latter.
  if (resource_dir) return plugins::locate_uv_at_startup(*resource_dir, *resource_dir);
  if (const char* v = std::getenv("PLIVOR_UV"); v && *v) return fs::path(v);
  return std::nullopt;
}

std::optional<fs::path> sdk_folder(const char* sdk_env, const std::optional<fs::path>& resource_dir) {
  // A variable that is set but empty still wins and gives an empty path, unlike PLIVOR_UV in
  // locate_uv.
  if (sdk_env) return fs::path(sdk_env);
  if (!resource_dir) return std::nullopt;
  std::error_code ec;
  const fs::path sdk = *resource_dir / "sdk" / "python";
  if (fs::is_directory(sdk, ec)) return sdk;
  return std::nullopt;
}

std::set<std::string> builtin_plugin_ids(const fs::path& dir) {
  std::set<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code, so an entry that cannot be examined is skipped without ending the
    // loop; a failed increment does end it and keeps the names found so far.
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    ids.insert(text::repair_utf8(it->path().filename().native()));
  }
  return ids;
}

std::expected<StoreEndpoint, std::string> store_endpoint(const char* env) {
  std::string text(builtin_store_endpoint);
  if (env && text::is_valid_utf8(env)) {
    const std::string trimmed(text::trim_white_space(env));
    if (!trimmed.empty()) text = trimmed;
  }
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::unexpected("PLIVOR_STORE_ENDPOINT is not a URL: " + parsed.error().message());
  const boost::urls::url_view url = *parsed;
  if (url.scheme() != "https")
    return std::unexpected("PLIVOR_STORE_ENDPOINT must use https (got " + std::string(url.scheme()) +
                           "); plain http is for debug builds");
  if (!url.has_authority() || url.host().empty()) return std::unexpected(std::string("PLIVOR_STORE_ENDPOINT has no host"));
  std::string path(url.encoded_path());
  // An empty path becomes "/" and "/v1" becomes "/v1/". The authority keeps a port such as
  // ":8443", while `host` is stored without it.
  if (!path.ends_with('/')) path += '/';
  // The query and the fragment are dropped.
  return StoreEndpoint{"https://" + std::string(url.encoded_authority()) + path, std::string(url.host())};
}

std::string settings_title(const i18n::LocaleCatalog& catalog) {
  const auto it = catalog.find("settings.title");
  return (it == catalog.end() ? std::string("Settings") : it->second) + " \u2013 plivor";
}

}  // namespace plivor::app::lifecycle
