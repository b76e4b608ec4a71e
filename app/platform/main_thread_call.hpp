// Runs a closure on the window thread and hands back the receiving end of its answer, which the
// caller awaits without blocking a thread: the one-shot pattern of the operations that need the
// outcome. Not a coroutine itself, so no temporary lives across a suspension.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <variant>

#include "app/platform/backend.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::app::platform {

template <class T>
std::expected<typename runtime::OneShot<T>::Receiver, std::monostate> post_for_answer(Backend& backend,
                                                                                     std::function<T()> body) {
  auto [tx, rx] = runtime::OneShot<T>::create();
  auto sender = std::make_shared<typename runtime::OneShot<T>::Sender>(std::move(tx));
  auto closure = [sender, body = std::move(body)] { sender->send(body()); };
  if (backend.on_window_thread()) closure();
  else if (!backend.post(std::move(closure))) return std::unexpected(std::monostate{});
  return std::move(rx);
}

}  // namespace plivor::app::platform
