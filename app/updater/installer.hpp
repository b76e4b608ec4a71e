// The last step of an update: the verified package handed over to be installed. A successful
// installation replaces the running process and never returns; a return without an error means
// the installer did not take over.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace plivor::app::updater {

class Installer {
 public:
  virtual ~Installer() = default;
  // Any thread; blocking.
  virtual std::expected<void, std::string> install(std::string package) = 0;
};

// Names the version an update replaced, in the environment of the run that follows it; that
// run takes it out at its start and says it was updated.
inline constexpr const char* updated_from_variable = "PLIVOR_UPDATED_FROM";

// The environment the updated program starts with: this run's as its children get it (without
// the program's own engine switches), `updated_from_variable` set to `running_version` in place
// of any value it had.
std::vector<std::string> updated_program_environment(const std::string& running_version);

// The installer of this build: writes the package over the running executable, keeps it
// executable and executes it in place of the process with the same arguments, and with
// `updated_from_variable` set to `running_version`.
std::unique_ptr<Installer> make_executable_installer(std::string running_version);

// Records what it was given and takes nothing over: for tests and plivor-dev.
class RecordingInstaller : public Installer {
 public:
  std::expected<void, std::string> install(std::string package) override {
    received = std::move(package);
    ++calls;
    return {};
  }
  std::string received;
  int calls = 0;
};

}  // namespace plivor::app::updater
