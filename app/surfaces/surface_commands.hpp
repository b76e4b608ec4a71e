// The surface rows of the command table: the surface commands below, and the binding of the
// bar geometry, flyout, menu, tooltip, notification and settings commands of their own files.
// Their bodies take the SurfaceManager under the key `manager`.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/arguments.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/error.hpp"

namespace plivor::app::surfaces {

// Every surface command bound so far, the bar geometry's and the overlay's included.
void bind_surface_commands(commands::Dispatcher& dispatcher);

// Null on success, else the error's whole chain.
commands::CommandResult command_answer(const platform::Result& result);

class SurfaceManager;

// The windows other than the bar hear `surface-context-changed` when the work area they lay
// themselves out in is no longer the one they were given: the bar's reservation changed it.
platform::Result announce_work_area(SurfaceManager& manager);

namespace detail {
template <class T>
struct optional_argument : std::false_type {};
template <class T>
struct optional_argument<std::optional<T>> : std::true_type {
  using element = T;
};
}  // namespace detail

// The body of a command with one argument under `key`: decoded to T (an optional T for an
// optional argument), then run with the SurfaceManager.
template <class T, boost::asio::awaitable<platform::Result> (*Body)(SurfaceManager&, T)>
boost::asio::awaitable<commands::CommandResult> one_argument_command(commands::CallContext call, std::string_view key) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  std::expected<T, std::string> value = std::unexpected(std::string());
  if constexpr (detail::optional_argument<T>::value) {
    value = commands::decode_optional_arg<typename detail::optional_argument<T>::element>(args, key);
  } else {
    value = commands::decode_arg<T>(args, key);
  }
  if (!value) co_return std::unexpected(value.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = Body(**manager, std::move(*value));
  co_return command_answer(co_await std::move(running));
}

}  // namespace plivor::app::surfaces
