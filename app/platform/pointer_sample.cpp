/*
 * Answers whether the pointer lies over a labelled window, and where. The sampler reads the window
 * system step by step and stops at the first failure; the coroutine posts that sampler to the
 * window thread and awaits its answer.
 */
#include "app/platform/pointer_sample.hpp"

#include "app/platform/input_shape.hpp"
#include "app/platform/main_thread_call.hpp"

namespace plivor::app::platform {

PointerAnswer sample_pointer_on_main_thread(Backend& backend, std::string_view label, InputShaping* shaping) {
  auto bar = backend.resolve(label);
  if (!bar) return std::unexpected(resolve_bar_error(bar.error()));
  auto pointer = backend.cursor();
  if (!pointer) return std::unexpected(Error("failed to sample the pointer", pointer.error()));
  // Passed on before the window test, so `shaping` gets the position even when another window lies
  // under the pointer.
  if (shaping) shaping->notice_pointer(*pointer);
  auto under = backend.toplevel_under_pointer();
  if (!under) return std::unexpected(Error("failed to sample the pointer", under.error()));
  if (*under != *bar) return std::optional<CssPoint>{};
  auto client = backend.screen_to_client(*bar, *pointer);
  if (!client) return std::unexpected(Error("failed to convert the pointer to bar coordinates", client.error()));
  auto scale = backend.scale(*bar);
  if (!scale) return std::unexpected(scale.error());
  // Client coordinates are physical: x = 150 at scale 1.5 answers 100.
  return std::optional<CssPoint>(CssPoint{client->x / *scale, client->y / *scale});
}

boost::asio::awaitable<PointerAnswer> sample_native_bar_pointer(Backend& backend, std::string label) {
  // The label is copied because the body may run later; the backend is held by reference and must
  // outlive it.
  std::function<PointerAnswer()> body = [&backend, label] { return sample_pointer_on_main_thread(backend, label); };
  auto receiver = post_for_answer(backend, std::move(body));
  if (!receiver)
    co_return std::unexpected(Error("failed to schedule native bar pointer sampling", Error("the window event loop has stopped")));
  auto answer = co_await receiver->recv();
  if (!answer) co_return std::unexpected(Error("native bar pointer callback was dropped"));
  co_return std::move(*answer);
}

}  // namespace plivor::app::platform
