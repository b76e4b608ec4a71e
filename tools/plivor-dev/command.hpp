// The subcommand registry of plivor-dev. Each cmd_*.cpp registers its command at static
// initialisation; main() only dispatches. Safe to read from the main thread only.
#pragma once

#include <signal.h>

#include <filesystem>

#include "app/http_util/http_client.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/supervisor.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace plivor::dev {

struct Command {
  std::string_view name;
  std::string_view usage;    // arguments, as shown by --help ("<file>")
  std::string_view summary;  // one line
  int (*run)(std::span<const std::string_view> args);
};

void register_command(const Command& command);
const std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { register_command(command); }
};

// Prints "usage: plivor-dev <name> <usage>" to standard error and returns the exit code 2.
int usage_error(const Command& command);

// Blocks SIGINT and SIGTERM for this thread and the threads it starts later, so that only a
// sigtimedwait on the returned set takes them, and ignores SIGPIPE. Call before any thread exists.
sigset_t block_stop_signals();

// The supervisor's options as plivor-dev runs plugins on `data_dir`: uv and the Python SDK from
// the source tree beside this binary (PLIVOR_SDK_PATH overrides the SDK), Python under tools/.
plugins::SupervisorOptions supervisor_options(const std::filesystem::path& data_dir);

// Where the downloads reach a stand-in: PLIVOR_DEV_CONNECT_TO (space-separated
// HOST:PORT:ADDR:PORT entries) and PLIVOR_DEV_CA_FILE (the CA both trust instead of the system's).
app::http_util::Seam seam_from_env();

// The store key line the store clients check catalogs with: PLIVOR_DEV_STORE_KEY, else the build's.
std::string_view store_key_text();

// Log events as lines on standard error, at info and above like the program's log:
// "log <level> <target> <message> <fields json>".
class StderrLog final : public logging::Subscriber {
 public:
  bool enabled(logging::Level level, std::string_view) const override { return level >= logging::Level::info; }
  void event(const logging::Event& e, std::span<const logging::SpanRecord* const>) override;
};

}  // namespace plivor::dev

#define PLIVOR_DEV_CONCAT_(a, b) a##b
#define PLIVOR_DEV_CONCAT(a, b) PLIVOR_DEV_CONCAT_(a, b)
#define PLIVOR_DEV_COMMAND(...) \
  static const ::plivor::dev::CommandRegistrar PLIVOR_DEV_CONCAT(plivor_dev_command_, __LINE__){__VA_ARGS__}
