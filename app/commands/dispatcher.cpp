/*
 * Looks up a call's command, checks its arguments and runs the body bound to it, or the host's
 * handler when none is bound. invoke moves the request into a CallContext and chooses by run mode:
 * run_sync returns a result that invoke replies with, while run_async owns the reply and uses it
 * itself. The two body maps have no lock, so binding must be finished before calls arrive from
 * other threads.
 */
#include "app/commands/dispatcher.hpp"

#include <exception>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "app/commands/arguments.hpp"

namespace plivor::app::commands {

namespace {

// Turns an exception from a body into an error result, so that invoke still has something to reply
// with.
template <class F>
CommandResult guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("command failed"));
  }
}

host::CommandCall host_call(const CallContext& call) {
  static const host::StateRegistry empty;
  return {call.window, call.state ? *call.state : empty};
}

}  // namespace

std::string not_built_text(std::string_view command) {
  std::string out = "command `";
  out.append(command).append("` is not built yet");
  return out;
}

bool Dispatcher::bind_sync(std::string_view name, SyncBody body) {
  const CommandRow* row = find_command(name);
  // The null test must come first, as the next one reads the row. bind_sync("font_list", ...) is
  // refused because that row is async.
  if (!row || row->run == RunMode::async || bound(name)) return false;
  sync_.emplace(std::string(name), std::move(body));
  return true;
}

bool Dispatcher::bind_async(std::string_view name, AsyncBody body) {
  const CommandRow* row = find_command(name);
  if (!row || row->run != RunMode::async || bound(name)) return false;
  async_.emplace(std::string(name), std::move(body));
  return true;
}

bool Dispatcher::bound(std::string_view name) const {
  // The host is asked at each call, so a handler registered there later counts from then on.
  // std::less<> lets the maps be searched by string_view without building a string.
  return sync_.contains(name) || async_.contains(name) || (options_.legacy && options_.legacy->has(name));
}

CommandResult Dispatcher::run_sync(const CommandRow& row, const CallContext& call) const {
  // Arguments are checked before a body is looked for, so a bad call to a command with no body
  // gets the argument error.
  if (auto checked = check_row_args(row, {call.command, call.args, call.bytes_payload}); !checked)
    return std::unexpected(checked.error());
  if (auto it = sync_.find(row.name); it != sync_.end()) return guarded([&] { return it->second(call); });
  if (options_.legacy && options_.legacy->has(row.name))
    return options_.legacy->dispatch(row.name, call.args, host_call(call));
  return std::unexpected(not_built_text(row.name));
}

// The coroutine may outlive invoke, so it owns the call and the reply; row points into the static
// table, and the dispatcher itself must stay alive until it ends.
boost::asio::awaitable<void> Dispatcher::run_async(const CommandRow* row, CallContext call,
                                                   std::function<void(CommandResult)> reply) const {
  if (auto checked = check_row_args(*row, {call.command, call.args, call.bytes_payload}); !checked) {
    reply(std::unexpected(checked.error()));
    co_return;
  }
  if (auto it = async_.find(row->name); it != async_.end()) {
    // This text remains the answer when the body throws something that is not a std::exception.
    CommandResult result = std::unexpected(std::string("command failed"));
    try {
      auto body = it->second(std::move(call));  // named: g++ 12 frees a co_await operand's temporaries twice
      result = co_await std::move(body);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    // Outside the try block, so an exception from reply is not taken for a failure of the body and
    // answered a second time.
    reply(std::move(result));
    co_return;
  }
  if (options_.legacy && options_.legacy->has(row->name)) {
    // A body written for the host may wait for the runtime: it must not hold a runtime thread.
    auto work = [this, row, call = std::move(call), reply = std::move(reply)] {
      // May run after the coroutine has ended, which is why the closure holds the call and the
      // reply itself.
      reply(options_.legacy->dispatch(row->name, call.args, host_call(call)));
    };
    if (options_.blocking) options_.blocking(std::move(work));
    else work();
    co_return;
  }
  reply(std::unexpected(not_built_text(row->name)));
}

bool Dispatcher::invoke(host::Invocation& call) const {
  const CommandRow* row = find_command(call.command);
  // Nothing has been moved out of the call yet, so the caller gets it back whole.
  if (!row) return false;
  CallContext context{std::move(call.command), std::move(call.window), std::move(call.args), call.bytes_payload,
                      call.state, options_.runtime};
  auto reply = std::move(call.reply);
  if (row->run != RunMode::async) {
    reply(run_sync(*row, context));
    return true;
  }
  // A task group takes precedence over the executor when both are set.
  if (options_.tasks) {
    options_.tasks->spawn(run_async(row, std::move(context), std::move(reply)));
    return true;
  }
  if (!options_.executor) {
    // Without a runtime (a developer tool) the task runs to its end here.
    boost::asio::io_context inline_context;
    boost::asio::co_spawn(inline_context, run_async(row, std::move(context), std::move(reply)), boost::asio::detached);
    // co_spawn only queues the coroutine; run() drives it to its end before invoke returns.
    inline_context.run();
    return true;
  }
  // On a strand of its own, as a spawned task is: a body's races and timeouts cancel their losing
  // branch from the winning one, and cancellation slots are not safe across scheduler threads.
  boost::asio::co_spawn(boost::asio::make_strand(options_.executor),
                        run_async(row, std::move(context), std::move(reply)), boost::asio::detached);
  return true;
}

void Dispatcher::install(host::CommandDispatcher& host_dispatcher) const {
  // The maps are read at each call, so bodies bound after install are found as well.
  host_dispatcher.set_invoke_handler([this](host::Invocation& call) { return invoke(call); });
}

}  // namespace plivor::app::commands
