// The application commands by name. The host calls it only with calls that passed the grant;
// handlers answer JSON or an error text. Register before the first window exists; dispatch from
// any thread.
#pragma once

#include "app/host/state_registry.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plivor::app::host {

struct CommandCall {
  std::string window;  // label of the calling window
  const StateRegistry& state;
};

// Ordered, so an answer keeps its members in the order its handler wrote them.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using CommandHandler = std::function<CommandResult(const nlohmann::json& args, const CommandCall& call)>;

// One call as the bridge delivers it, with its reply slot: used exactly once, from any thread.
struct Invocation {
  std::string command;
  std::string window;
  nlohmann::json args;
  bool bytes_payload = false;  // the arguments came as raw bytes, not as an object
  const StateRegistry* state = nullptr;
  std::function<void(CommandResult)> reply;
};

class CommandDispatcher {
 public:
  // False when the name is already taken.
  bool add(std::string name, CommandHandler handler);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

  // Any failure of a handler, thrown or returned, becomes the call's error text.
  CommandResult dispatch(std::string_view name, const nlohmann::json& args, const CommandCall& call) const;

  // Replaces the name lookup of invoke(): the handler answers through the reply slot and returns
  // whether it handled the call. Set before the first window exists.
  using InvokeHandler = std::function<bool(Invocation&)>;
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

  // Handled: the reply slot is used once, now or later. Not handled: it is not used. Without an
  // invoke handler, a registered handler runs through `executor` (inline when empty).
  bool invoke(Invocation& call, const std::function<void(std::function<void()>)>& executor = {}) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
  InvokeHandler invoke_handler_;
};

}  // namespace plivor::app::host
