/*
 * Holds the sorted list of subcommands and the set-up that several of them share. Commands add
 * themselves during static initialisation, before main reads the list. The other helpers turn the
 * environment and the place of the running binary into options for the plugin supervisor, the
 * download client and the store key. The log subscriber writes each event as one line on standard
 * error.
 */
#include "tools/plivor-dev/command.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <string>

#include "core/logging/json_line.hpp"
#include "plivor/store_settings.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::dev {
namespace {

// Built on first use, so a registration from another file's static initialiser finds it ready
// whatever the initialisation order.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

}  // namespace

// Inserts at the sorted place, so the list is ordered by name at all times. The copy still views
// the caller's text, which must outlive the registry, as string literals do.
void register_command(const Command& command) {
  auto& all = registry();
  auto at = std::lower_bound(all.begin(), all.end(), command,
                             [](const Command& a, const Command& b) { return a.name < b.name; });
  all.insert(at, command);
}

const std::vector<Command>& commands() { return registry(); }

int usage_error(const Command& command) {
  std::fprintf(stderr, "usage: plivor-dev %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

plugins::SupervisorOptions supervisor_options(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminator, so the length comes from `n`; on failure the folder stays empty.
  const fs::path exe_dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() : fs::path();
  const fs::path source = plivor::source_dir();
  plugins::SupervisorOptions options;
  options.uv_override = plugins::locate_uv_at_startup(source, exe_dir);
  options.python_install_dir = data_dir / "tools";
  // A variable set to nothing counts as unset, and the source tree's SDK is used if that folder
  // exists.
  if (const char* sdk = std::getenv("PLIVOR_SDK_PATH"); sdk && *sdk) options.sdk_path = fs::path(sdk);
  else if (fs::is_directory(source / "resources" / "sdk" / "python")) options.sdk_path = source / "resources" / "sdk" / "python";
  return options;
}

// The view does not own its text: it may point into the environment, so the variable must not
// change while the view is in use.
std::string_view store_key_text() {
  const char* dev_key = std::getenv("PLIVOR_DEV_STORE_KEY");
  return dev_key != nullptr ? std::string_view(dev_key) : plivor::store_public_key;
}

app::http_util::Seam seam_from_env() {
  app::http_util::Seam seam;
  if (const char* list = std::getenv("PLIVOR_DEV_CONNECT_TO")) {
    const std::string_view text = list;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      // Skips empty entries, so doubled or trailing spaces in the list do no harm.
      if (end > start) seam.connect_to.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  if (const char* ca = std::getenv("PLIVOR_DEV_CA_FILE")) seam.ca_file = ca;
  return seam;
}

void StderrLog::event(const logging::Event& e, std::span<const logging::SpanRecord* const>) {
  std::string fields = "{";
  logging::append_json_fields(fields, e.fields);
  fields += "}";
  std::string level(logging::level_name(e.level));
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::fprintf(stderr, "log %s %.*s %.*s %s\n", level.c_str(), static_cast<int>(e.target.size()), e.target.data(),
               static_cast<int>(e.message.size()), e.message.data(), fields.c_str());
}

}  // namespace plivor::dev
