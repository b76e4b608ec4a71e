/*
 * Keeps command handlers by name and runs them so that a thrown exception becomes an error text. A
 * call enters through invoke, which passes it to the replacement handler if one is set, or else
 * looks up the name and hands dispatch to the executor.
 */
#include "app/host/dispatcher.hpp"

namespace plivor::app::host {

bool CommandDispatcher::add(std::string name, CommandHandler handler) {
  return handlers_.emplace(std::move(name), std::move(handler)).second;
}

bool CommandDispatcher::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

std::vector<std::string> CommandDispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

CommandResult CommandDispatcher::dispatch(std::string_view name, const nlohmann::json& args,
                                          const CommandCall& call) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::unexpected("Command " + std::string(name) + " not found");
  try {
    // An exception must not leave here: it would skip the reply, and the page would wait for its
    // answer.
    return it->second(args, call);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected("command " + std::string(name) + " failed");
  }
}

}  // namespace plivor::app::host

namespace plivor::app::host {

bool CommandDispatcher::invoke(Invocation& call, const std::function<void(std::function<void()>)>& executor) const {
  if (invoke_handler_) return invoke_handler_(call);
  // Tested before the call is moved from, so a caller told false still holds an unused reply slot.
  if (!has(call.command)) return false;
  // The work may run after invoke returned, so it owns the call; the dispatcher itself is only
  // pointed to and must outlive it.
  auto work = [this, call = std::move(call)]() mutable {
    static const StateRegistry empty;
    CommandCall c{call.window, call.state ? *call.state : empty};
    call.reply(dispatch(call.command, call.args, c));
  };
  if (executor) executor(std::move(work));
  else work();
  return true;
}

}  // namespace plivor::app::host
