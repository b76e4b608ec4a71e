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

using CommandResult = std::expected<nlohmann::json, std::string>;
using CommandHandler = std::function<CommandResult(const nlohmann::json& args, const CommandCall& call)>;

class CommandDispatcher {
 public:
  // False when the name is already taken.
  bool add(std::string name, CommandHandler handler);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

  // Any failure of a handler, thrown or returned, becomes the call's error text.
  CommandResult dispatch(std::string_view name, const nlohmann::json& args, const CommandCall& call) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

}  // namespace plivor::app::host
