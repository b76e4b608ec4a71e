/*
 * Runs the provisioning coroutine to its end on the calling thread, then turns the final status
 * into a log line and an exit code.
 */
#include "app/lifecycle/provision.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <future>

#include "core/logging/log.hpp"
#include "core/plugins/runtime/python_runtime.hpp"

namespace plivor::app::lifecycle {

namespace {
constexpr std::string_view target = "plivor::provision";

// Called only once ready and failed have returned, so a state other than absent is installing.
std::string_view state_debug(plugins::RuntimeStatus::State state) {
  return state == plugins::RuntimeStatus::State::absent ? "Absent" : "Installing";
}
}  // namespace

int run_provision_mode(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& uv) {
  using State = plugins::RuntimeStatus::State;
  plugins::RuntimeStatus status;
  try {
    boost::asio::io_context io(1);
    auto python = plugins::ManagedPythonRuntime::create(data_dir / "tools", uv);
    // Nothing runs until io.run() drives the coroutine on this thread; the get() must come after
    // it, or the only thread would wait for work it has not started.
    auto done = boost::asio::co_spawn(io, python->provision(), boost::asio::use_future);
    io.run();
    // An exception thrown inside the coroutine resurfaces here and reaches the catch below.
    status = done.get();
  } catch (const std::exception& e) {
    logging::error(target, "cannot start the provisioning task runtime", {{"error", e}});
    return 1;
  }
  switch (status.state) {
    case State::ready:
      logging::info(target, "managed python runtime is ready");
      return 0;
    case State::failed:
      logging::error(target, "provisioning failed",
                     {{"message", status.message}, {"kind", plugins::failure_kind_log_name(status.kind)}});
      return status.kind == plugins::RuntimeFailureKind::uv_missing ? 2 : 1;
    case State::absent:
    case State::installing:
      break;
  }
  logging::error(target, "provisioning ended in an unexpected state", {{"other", state_debug(status.state)}});
  return 1;
}

}  // namespace plivor::app::lifecycle
