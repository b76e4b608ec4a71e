// The command dispatcher: recognises a call's name in the command table, checks its arguments
// and runs its body, sync and here rows on the delivering thread, async rows as coroutines on
// the task runtime; every call it handles is answered exactly once. Bodies are bound here by
// their subsystem, or come from the host's handler map; a row with neither answers that it is
// not built yet. Bind before the first window exists; invoke from any thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/commands/command_table.hpp"
#include "app/host/dispatcher.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task_group.hpp"

namespace plivor::app::commands {

using host::CommandResult;

// What a body is given: the arguments as sent, the calling window's label and the shared state.
struct CallContext {
  std::string command;
  std::string window;
  nlohmann::json args;
  bool bytes_payload = false;
  const host::StateRegistry* state = nullptr;
  // Where a body runs work that blocks (the dispatcher's runtime); none: in the body itself.
  runtime::Runtime* runtime = nullptr;
};

using SyncBody = std::function<CommandResult(const CallContext&)>;
using AsyncBody = std::function<boost::asio::awaitable<CommandResult>(CallContext)>;

// A shared state object by type, or the text naming the key and the command.
template <class T>
std::expected<std::shared_ptr<T>, std::string> state_arg(const CallContext& call, std::string_view key) {
  std::string what = "`" + std::string(key) + "` for command `" + call.command + "`";
  if (!call.state) return std::unexpected("state not ready: " + what);
  return call.state->get<T>(what);
}

// "command `<cmd>` is not built yet"
std::string not_built_text(std::string_view command);

class Dispatcher {
 public:
  struct Options {
    const host::CommandDispatcher* legacy = nullptr;  // bodies registered with the host by name
    boost::asio::any_io_executor executor;            // async rows; none: they run inline
    // Where legacy bodies of async rows block; none: inside the task.
    std::function<void(std::function<void()>)> blocking;
    // The group async rows run in, stopped before the windows go; none: on `executor`.
    runtime::TaskGroup* tasks = nullptr;
    // Whose blocking pool the bodies wait on (CallContext::runtime).
    runtime::Runtime* runtime = nullptr;
  };

  explicit Dispatcher(Options options) : options_(std::move(options)) {}

  // False when the name is not in the table or already bound, or the run mode differs.
  bool bind_sync(std::string_view name, SyncBody body);
  bool bind_async(std::string_view name, AsyncBody body);
  bool bound(std::string_view name) const;

  // Handled (the reply slot used once, now or later), or not handled (slot untouched).
  bool invoke(host::Invocation& call) const;

  // Installs invoke() as the host dispatcher's handler; `this` must outlive it.
  void install(host::CommandDispatcher& host_dispatcher) const;

 private:
  CommandResult run_sync(const CommandRow& row, const CallContext& call) const;
  boost::asio::awaitable<void> run_async(const CommandRow* row, CallContext call,
                                         std::function<void(CommandResult)> reply) const;

  Options options_;
  std::map<std::string, SyncBody, std::less<>> sync_;
  std::map<std::string, AsyncBody, std::less<>> async_;
};

}  // namespace plivor::app::commands
