/*
 * Implements one command that writes a configuration value and two that hand font requests to the
 * fonts module, then binds the three to the dispatcher. Each body fetches what it needs step by
 * step and returns the first error as text, so nothing is written or searched until the checks
 * before it have passed.
 */
#include "app/commands/config_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "app/fonts/font_commands.hpp"
#include "core/config/config_update.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;

namespace {

CommandResult update_config(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto path = decode_arg<std::string>(args, "path");
  if (!path) return std::unexpected(path.error());
  auto value = arg_member(args, {"value", ArgType::any, false});
  if (!value) return std::unexpected(value.error());
  // The lookup goes by the type AppState; the key "state" only serves to name the object in the
  // error text.
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  if (!(*state)->config) return std::unexpected(std::string("the configuration is not loaded; restart plivor"));
  // The skipped theme settings were logged by the setter.
  if (auto written = config::update_config_value(*(*state)->config, (*state)->data_dir, *path, **value); !written)
    return std::unexpected(written.error());
  return nlohmann::ordered_json();
}

// Shared by both font commands. call.runtime comes from the dispatcher's options, so a dispatcher
// made without a runtime refuses them here.
std::expected<fonts::FontCommandContext, std::string> font_context(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  // The search and the download block: they need the runtime's pool.
  if (!call.runtime) return std::unexpected("`" + call.command + "` needs the task runtime, which this run has not started");
  return fonts::FontCommandContext{(*state)->data_dir, call.runtime};
}

// The call is taken by value so that the coroutine's frame owns it: a reference could dangle once
// the body is suspended.
asio::awaitable<CommandResult> font_list(CallContext call) {
  auto context = font_context(call);
  if (!context) co_return std::unexpected(context.error());
  auto listing = fonts::font_list_command(call.args, *context);
  co_return co_await std::move(listing);
}

asio::awaitable<CommandResult> ensure_google_font(CallContext call) {
  auto context = font_context(call);
  if (!context) co_return std::unexpected(context.error());
  auto ensuring = fonts::ensure_google_font_command(call.args, *context);
  co_return co_await std::move(ensuring);
}

}  // namespace

// The bind function must match the run mode in the command table, or the body is refused.
void bind_config_commands(Dispatcher& dispatcher) {
  dispatcher.bind_sync("update_config", update_config);
  dispatcher.bind_async("font_list", font_list);
  dispatcher.bind_async("ensure_google_font", ensure_google_font);
}

}  // namespace plivor::app::commands
