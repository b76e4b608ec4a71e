/*
 * Lets clicks pass through the bar except in the rectangles it reports, by switching the window's
 * input region between the whole window and those rectangles as the pointer enters or leaves them.
 * A pointer-watch thread sees when a switch is needed and hands it to the window thread, which
 * writes the region and answers. Both share state_ under its mutex; its generation number rises
 * with a new window, rectangle list or mode, so a request made for older state is dropped.
 * Installing comes before the first shape, and a release stops the watch before restoring the
 * saved region.
 */
#include "app/platform/input_shape.hpp"

#include <chrono>
#include <cmath>

#include "app/platform/mouse_hook.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

namespace {

// How long the hook thread waits for the bar to take one hand-off.
constexpr std::chrono::seconds hand_off_bound{2};
// How long a release waits for the hook thread to end before leaving it detached.
constexpr std::chrono::seconds stop_bound{5};

// Used for the log line only; a scale of 1.25 gives 120.
std::uint32_t dpi_of(double scale) { return static_cast<std::uint32_t>(std::lround(scale * 96.0)); }

std::expected<double, Error> bar_scale(Backend& backend, NativeWindow window) {
  auto scale = backend.scale(window);
  if (!scale) return std::unexpected(scale.error());
  // Written as a negated comparison so that NaN is refused along with zero and negative scales; a
  // plain <= 0 test would let NaN through.
  if (!(*scale > 0.0)) return std::unexpected(zero_dpi_error());
  return *scale;
}

}  // namespace

// Rounds outward, so a partly covered pixel counts as covered: x = 1, w = 2 at scale 1.25 spans
// 1.25 to 3.75 and gives left 1, right 4, width 3. The far edge is scaled from x + w, not from a
// rounded width, so rounding errors do not add up.
Rect covered_pixels(const Rect& css, double scale) {
  const std::int32_t left = saturate_i32(std::floor(css.x * scale));
  const std::int32_t top = saturate_i32(std::floor(css.y * scale));
  const std::int32_t right = saturate_i32(std::ceil((static_cast<double>(css.x) + css.w) * scale));
  const std::int32_t bottom = saturate_i32(std::ceil((static_cast<double>(css.y) + css.h) * scale));
  return {left, top, saturate_u32(std::int64_t{right} - left), saturate_u32(std::int64_t{bottom} - top)};
}

bool hit_test(const std::vector<Rect>& rects, Point client, double scale) {
  for (const Rect& r : rects) {
    const Rect p = covered_pixels(r, scale);
    // The far edges are exclusive: x = 1, w = 3 takes client pixels 1 to 3. The differences are
    // 64-bit because two distant 32-bit coordinates could overflow.
    if (p.x <= client.x && std::int64_t{client.x} - p.x < p.w && p.y <= client.y && std::int64_t{client.y} - p.y < p.h)
      return true;
  }
  return false;
}

// Goes through covered_pixels just as hit_test does, so the region and the hit test agree on
// border pixels. No rectangles give an empty region, which takes no clicks and is not the same as
// whole_window_input.
InputShape click_through_shape(const std::vector<Rect>& rects, double scale) {
  std::vector<Rect> region;
  for (const Rect& r : rects) {
    const Rect p = covered_pixels(r, scale);
    if (p.w > 0 && p.h > 0) region.push_back(p);
  }
  return region;
}

Error input_shape_state_poisoned_error() { return Error("input-shape state is poisoned"); }
Error mouse_hook_state_poisoned_error() { return Error("pointer-watch state is poisoned"); }
Error zero_dpi_error() { return Error("the display reported a zero scale for the bar window"); }
Error resolve_bar_error(Error cause) { return Error("failed to find the bar's X window", std::move(cause)); }

InputShaping::InputShaping(Backend& backend) : backend_(backend) {}

// Stops a watch that is still installed, since its thread works on this object. The saved input
// region is not written back here; that is done by release_input_shaping.
InputShaping::~InputShaping() {
  if (hook_) (void)stop_hook(std::move(hook_));
}

// Nothing attached and a poisoned state both give an empty result; callers cannot tell them apart.
std::optional<NativeWindow> InputShaping::attached_window() {
  auto guard = state_mutex_.lock();
  if (!guard) return std::nullopt;
  return state_.attached_window;
}

void InputShaping::notice_pointer(Point screen) {
  // The lock is held through the call because release_input_shaping moves hook_ out under the same
  // mutex.
  auto guard = hook_mutex_.lock();
  if (guard && hook_) hook_->notice_pointer(screen);
}

// An empty result means there is no watch to ask, which differs from a count of 0 moves.
std::optional<std::uint64_t> InputShaping::pointer_activity() {
  auto guard = hook_mutex_.lock();
  if (!guard || !hook_) return std::nullopt;
  return hook_->pointer_moves();
}

void InputShaping::on_pointer_activity(std::function<void()> listener) {
  std::lock_guard lock(activity_mutex_);
  activity_listener_ = std::move(listener);
}

void InputShaping::report_pointer_activity() {
  std::lock_guard lock(activity_mutex_);
  // Runs with activity_mutex_ held, so once on_pointer_activity returns the replaced listener is
  // no longer running. A listener must not call on_pointer_activity itself.
  if (activity_listener_) activity_listener_();
}

// ---- window thread ----

Result InputShaping::apply_input_shape(std::string_view label, std::vector<Rect> rects) {
  // Window and scale are checked before state_ is touched, so a failure here leaves the previous
  // rectangles in force.
  auto window = backend_.resolve(label);
  if (!window) return std::unexpected(resolve_bar_error(window.error()));
  auto scale = bar_scale(backend_, *window);
  if (!scale) return std::unexpected(scale.error());
  // Counted now because rects is moved from before the log line needs it.
  const std::size_t count = rects.size();
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    // Also refuses when nothing is attached, as an empty optional equals no window.
    if (state_.attached_window != *window) return fail("input shaping is not installed for this window");
    // A new list is published instead of editing the old one: other calls copy this pointer under
    // the lock and go on reading their list after letting go.
    state_.rects = std::make_shared<const std::vector<Rect>>(std::move(rects));
    // Raising the generation and clearing the request together void whatever was worked out from
    // the old rectangles.
    ++state_.generation;
    state_.pending_request.reset();
  }
  // Must stay outside the block above, because the refresh takes state_mutex_ again.
  if (auto refreshed = refresh_click_through(); !refreshed) return refreshed;
  // Follows every resize of the bar, so it is a debug line.
  logging::debug(hit_test_target, "input shape applied",
                {{"hwnd", *window}, {"rect_count", count}, {"dpi", dpi_of(*scale)}, {"scale_factor", *scale}});
  return {};
}

void InputShaping::apply_input_shape_on_main_thread(std::string_view label, std::vector<Rect> rects) {
  // There is no result to return here, so a failure ends in the log.
  if (auto applied = apply_input_shape(label, std::move(rects)); !applied)
    logging::error(input_shape_target, "failed to update the input shape; pointer input may be routed incorrectly",
                   {{"error", applied.error().message()}});
}

Result InputShaping::refresh_input_routing() {
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    if (state_.attached_window) {
      ++state_.generation;
      state_.pending_request.reset();
    }
  }
  return refresh_click_through();
}

// Sets the region for the current pointer position. If that fails it tries to give the whole
// window input, and it returns an error even when this fallback works, so install_input_shaping
// treats such a start as failed.
Result InputShaping::refresh_click_through() {
  std::optional<Error> failure;
  if (auto pointer = backend_.cursor(); !pointer) {
    failure = Error("failed to read the pointer position", pointer.error());
  } else if (auto applied = apply_input_style_for_pointer(*pointer); !applied) {
    failure = Error("failed to update regional click-through", applied.error());
  } else {
    return {};
  }
  // Better a bar that takes every click than one that lets clicks through with stale regions.
  std::optional<NativeWindow> window;
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      return fail("pointer routing could not be refreshed and plivor could not force fully interactive input: " +
                      input_shape_state_poisoned_error().message(),
                  std::move(*failure));
    }
    window = state_.attached_window;
  }
  if (!window) {
    return fail("pointer routing could not be refreshed; plivor was held fully interactive instead of retaining "
                "stale click-through",
                std::move(*failure));
  }
  // False asks for the whole window, a path that needs neither the scale nor the rectangles, so it
  // can still work when reading those was what failed.
  if (auto forced = set_input_style(*window, false); !forced) {
    return fail("pointer routing could not be refreshed and plivor could not force fully interactive input: " +
                    forced.error().full_text(),
                std::move(*failure));
  }
  return fail("pointer routing could not be refreshed; plivor was held fully interactive instead of retaining "
              "stale click-through",
              std::move(*failure));
}

std::expected<bool, Error> InputShaping::hit(NativeWindow window, const std::vector<Rect>& rects, Point screen,
                                             std::optional<double>* scale_out) {
  auto client = backend_.screen_to_client(window, screen);
  if (!client) return std::unexpected(Error("failed to convert the pointer to bar coordinates", client.error()));
  auto scale = bar_scale(backend_, window);
  if (!scale) return std::unexpected(scale.error());
  // Handed back so that update_click_through_for_pointer can build the region from the very scale
  // the hit was tested with.
  if (scale_out) *scale_out = *scale;
  return hit_test(rects, *client, *scale);
}

Result InputShaping::apply_input_style_for_pointer(Point screen) {
  NativeWindow window;
  std::shared_ptr<const std::vector<Rect>> rects;
  bool regional;
  {
    // Copies what it needs and lets go, since set_input_style locks the same mutex when it builds
    // a region.
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    if (!state_.attached_window) return {};
    window = *state_.attached_window;
    rects = state_.rects;
    regional = state_.regional;
  }
  if (!regional) return set_input_style(window, false);
  auto inside = hit(window, *rects, screen);
  if (!inside) return std::unexpected(inside.error());
  // On a rectangle the whole window takes input; elsewhere only the rectangles do. For a rectangle
  // covering client pixels 0 to 99, a pointer at 50 gives the whole window and one at 150 gives
  // the region.
  return set_input_style(window, !*inside);
}

std::expected<InputShape, Error> InputShaping::click_through_shape_of(NativeWindow window,
                                                                      const std::vector<Rect>& rects) {
  auto scale = bar_scale(backend_, window);
  if (!scale) return std::unexpected(scale.error());
  return click_through_shape(rects, *scale);
}

// Reads the present region first and writes only a different one, so repeated calls for the same
// state cost no write.
Result InputShaping::set_input_style(NativeWindow window, bool transparent) {
  auto current = backend_.read_input_shape(window);
  if (!current) return fail("failed to read the bar's input region", current.error());
  InputShape wanted = whole_window_input;
  if (transparent) {
    std::shared_ptr<const std::vector<Rect>> rects;
    {
      auto guard = state_mutex_.lock();
      if (!guard) return std::unexpected(input_shape_state_poisoned_error());
      rects = state_.rects;
    }
    // A list that was never set counts as empty.
    auto shape = click_through_shape_of(window, rects ? *rects : std::vector<Rect>{});
    if (!shape) return std::unexpected(shape.error());
    wanted = std::move(*shape);
  }
  if (*current == wanted) return {};
  if (auto written = backend_.write_input_shape(window, wanted); !written)
    return fail("failed to change the bar's input region", written.error());
  return {};
}

bool InputShaping::handle_input_style_message(NativeWindow window) {
  Result outcome;
  std::optional<InputStyleRequest> request;
  bool current = false;
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      outcome = std::unexpected(input_shape_state_poisoned_error());
    } else {
      // Taken out whatever follows, so a request is served at most once. When a newer shape has
      // already cleared it there is nothing to do, which still counts as success;
      // request_input_style learns from the generation that it was overtaken.
      request = std::exchange(state_.pending_request, std::nullopt);
      current = request && state_.attached_window == window && request->generation == state_.generation;
    }
  }
  if (outcome && current) {
    // A pointer request is tested again here against the present rectangles, window position and
    // scale; the hook thread's own hit result is not passed along.
    outcome = request->kind == InputStyleRequest::Kind::force_interactive ? set_input_style(window, false)
                                                                          : apply_input_style_for_pointer(request->pointer);
  }
  report_click_through_update(outcome);
  return outcome.has_value();
}

void InputShaping::serve_hand_off() {
  NativeWindow target;
  std::uint64_t sequence;
  {
    std::lock_guard lock(hand_off_.mutex);
    // Both the posted call and stop_hook can get here for the same hand-off. The first clears the
    // flag and the other returns without doing the work twice.
    if (!hand_off_.waiting) return;
    hand_off_.waiting = false;
    target = hand_off_.target;
    sequence = hand_off_.sequence;
  }
  // Runs without hand_off_.mutex, so the waiting hook thread can still time out while the region
  // is being written.
  const bool result = handle_input_style_message(target);
  std::lock_guard lock(hand_off_.mutex);
  // The answer carries its sequence number: if hand-off 4 timed out and the hook thread now waits
  // for 5, a late answer to 4 does not satisfy it.
  hand_off_.answered = sequence;
  hand_off_.result = result;
  hand_off_.changed.notify_all();
}

// ---- hook thread ----

bool InputShaping::send_hand_off(NativeWindow window) {
  std::uint64_t sequence;
  {
    std::lock_guard lock(hand_off_.mutex);
    sequence = ++hand_off_.sequence;
    hand_off_.waiting = true;
    hand_off_.target = window;
    hand_off_.changed.notify_all();  // a release waiting on the window thread serves it
  }
  // Posted with the mutex free, so the window thread can start serving before this call returns.
  const bool posted = backend_.post([this] { serve_hand_off(); });
  std::unique_lock lock(hand_off_.mutex);
  if (posted &&
      hand_off_.changed.wait_for(lock, hand_off_bound, [&] { return hand_off_.answered == sequence; }))
    return hand_off_.result;
  hand_off_.waiting = false;  // withdrawn: a late serve finds nothing
  return false;
}

Result InputShaping::update_click_through_for_pointer(Point screen) {
  NativeWindow window;
  std::shared_ptr<const std::vector<Rect>> rects;
  std::uint32_t generation;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    // In fully interactive mode pointer moves change nothing, which keeps the hold from being
    // undone.
    if (!state_.regional || !state_.attached_window) return {};
    window = *state_.attached_window;
    rects = state_.rects;
    generation = state_.generation;
  }
  // Per pointer update: the scale is read once for the hit and the shape.
  std::optional<double> scale;
  auto inside = hit(window, *rects, screen, &scale);
  if (!inside) return std::unexpected(inside.error());
  // Compared on this thread first, so a pointer that stays on the same side of the rectangles
  // causes no hand-off.
  auto current = backend_.read_input_shape(window);
  if (!current) return fail("failed to read the bar's input region", current.error());
  InputShape wanted = whole_window_input;
  // The scale is set here, because hit fills it before it can return a value.
  if (!*inside) wanted = click_through_shape(*rects, *scale);
  if (*current == wanted) return {};
  // Sends the generation read together with the rectangles, so a change made since then voids the
  // request. The false answer for that case is no error and is ignored.
  auto sent = request_input_style(window, {InputStyleRequest::Kind::pointer, screen, generation});
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// Returns true if the request was still up to date after the window thread answered, false if a
// newer state overtook it, and an error if the hand-off failed or the state is poisoned.
std::expected<bool, Error> InputShaping::request_input_style(NativeWindow window, InputStyleRequest request) {
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    if (state_.attached_window != window || request.generation != state_.generation) return false;
    // Stored before the hand-off, because handle_input_style_message takes its work from here.
    state_.pending_request = request;
  }
  if (!send_hand_off(window)) return fail("the bar's window thread did not take the input-region update");
  // Checked a second time because the state was unlocked while the window thread worked.
  auto guard = state_mutex_.lock();
  if (!guard) return std::unexpected(input_shape_state_poisoned_error());
  return state_.attached_window == window && state_.generation == request.generation;
}

std::expected<bool, Error> InputShaping::hold_fully_interactive() {
  NativeWindow window;
  std::uint32_t generation;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    if (!state_.attached_window) return false;
    // The mode changes before the request goes out: from here on pointer updates return early and
    // a refresh picks the whole window, so neither brings the region back.
    state_.regional = false;
    generation = ++state_.generation;
    state_.pending_request.reset();
    window = *state_.attached_window;
  }
  auto sent = request_input_style(window, {InputStyleRequest::Kind::force_interactive, {}, generation});
  if (!sent) return std::unexpected(sent.error());
  // Tells only whether the window is still attached; it stays true if a newer generation overtook
  // the request and turns false after a release.
  return still_attached_to(window);
}

std::expected<std::optional<NativeWindow>, Error> InputShaping::rearm_regional() {
  auto guard = state_mutex_.lock();
  if (!guard) return std::unexpected(input_shape_state_poisoned_error());
  if (!state_.attached_window) return std::optional<NativeWindow>{};
  // Changes the state only. The input region itself follows with the next pointer update or
  // refresh.
  state_.regional = true;
  ++state_.generation;
  state_.pending_request.reset();
  return state_.attached_window;
}

std::expected<bool, Error> InputShaping::still_attached_to(NativeWindow window) {
  auto guard = state_mutex_.lock();
  if (!guard) return std::unexpected(input_shape_state_poisoned_error());
  return state_.attached_window == window;
}

void InputShaping::report_click_through_update(const Result& outcome) {
  if (!outcome) {
    // Pointer updates can fail many times in a row, so only the first failure of a run is logged:
    // fail, fail, success, fail gives an error, nothing, a recovery line and an error.
    if (!click_through_failure_reported_.exchange(true))
      logging::error(hit_test_target,
                     "regional click-through update failed; pointer input may be routed incorrectly until the "
                     "next mouse event",
                     {{"error", outcome.error().message()}});
    return;
  }
  if (click_through_failure_reported_.exchange(false))
    logging::info(hit_test_target, "regional click-through recovered after a pointer-watch update failure");
}

// ---- installation and release ----

Result InputShaping::install_input_shaping(NativeWindow window) {
  // Held from this check until hook_ is set, so two installations cannot both start a watch.
  auto hook_guard = hook_mutex_.lock();
  if (!hook_guard) return std::unexpected(mouse_hook_state_poisoned_error());
  if (hook_) return fail("the input-shape pointer watch is already installed");
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    if (state_.attached_window) return fail("input shaping is already attached to another window");
  }
  // Read before the watch starts and before the first refresh, so what is saved is the region from
  // before input shaping.
  auto before = backend_.read_input_shape(window);
  if (!before)
    return fail("failed to read the bar's input region before installing",
                Error("failed to read the bar's input region", before.error()));
  {
    std::lock_guard lock(hand_off_.mutex);
    // Left true by an earlier watch, this would make stop_hook take the new thread for ended.
    hand_off_.hook_ended = false;
  }
  // The watch starts unarmed: with no window in state_ its pointer updates return at once, and if
  // it cannot start there is no state to undo.
  auto runner = HookRunner::start(*this, window);
  if (!runner) return std::unexpected(runner.error());
  const std::uint32_t thread_id = (*runner)->thread_id();
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      // Let go first, so notice_pointer and pointer_activity are not held up while the thread is
      // being stopped.
      hook_guard->unlock();
      auto [stopped, error] = stop_hook(std::move(*runner));
      if (error)
        return fail("the unarmed pointer watch also could not be released: " + error->full_text(),
                    input_shape_state_poisoned_error());
      if (!stopped) return fail("the unarmed pointer watch did not stop", input_shape_state_poisoned_error());
      return std::unexpected(input_shape_state_poisoned_error());
    }
    state_.attached_window = window;
    state_.rects = std::make_shared<const std::vector<Rect>>();
    state_.saved_shape = *before;
    state_.regional = true;
    ++state_.generation;
    state_.pending_request.reset();
  }
  hook_ = std::move(*runner);
  // Must be unlocked here, because release_input_shaping on the failure path takes hook_mutex_
  // again.
  hook_guard->unlock();
  // The list is still empty, so no pointer position hits and this refresh sets an empty region:
  // the bar takes no clicks until the first apply_input_shape.
  if (auto refreshed = refresh_input_routing(); !refreshed) {
    if (auto released = release_input_shaping(); !released)
      return fail("the failed input-shape installation also could not be released: " +
                      released.error().full_text(),
                  refreshed.error());
    return refreshed;
  }
  logging::info(hit_test_target, "input shaping initialized: the bar takes clicks only in its input region",
                {{"hwnd", window}, {"hook_thread_id", thread_id}});
  return {};
}

Result InputShaping::release_input_shaping() {
  std::optional<NativeWindow> window;
  InputShape saved;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(input_shape_state_poisoned_error());
    // The state is cleared before the thread is stopped, so pointer updates that start from now on
    // find no window and ask for nothing. A repeated release finds neither window nor watch and
    // succeeds.
    window = std::exchange(state_.attached_window, std::nullopt);
    saved = std::exchange(state_.saved_shape, std::nullopt);
    state_.rects = std::make_shared<const std::vector<Rect>>();
    state_.regional = false;
    ++state_.generation;
    state_.pending_request.reset();
  }
  std::unique_ptr<HookRunner> runner;
  {
    auto guard = hook_mutex_.lock();
    if (!guard) return std::unexpected(mouse_hook_state_poisoned_error());
    // Moved out under the lock and stopped outside it, as stopping can take seconds.
    runner = std::move(hook_);
  }
  std::optional<Error> thread_error;
  if (runner) {
    auto [stopped, error] = stop_hook(std::move(runner));
    if (!stopped) {
      if (error) return std::unexpected(*error);
      return fail("input-shape pointer-watch thread did not stop; its style was not restored");
    }
    // The thread has ended but reported an error; it is kept for the end so the region is still
    // restored.
    thread_error = std::move(error);
  }
  std::optional<Error> restore_error;
  if (window) {
    if (auto current = backend_.read_input_shape(*window); !current) {
      restore_error = Error("failed to read the bar's input region before restoring it",
                            Error("failed to read the bar's input region", current.error()));
    } else if (*current != saved) {
      if (auto written = backend_.write_input_shape(*window, saved); !written)
        restore_error = Error("failed to restore the bar's input region",
                              Error("failed to change the bar's input region", written.error()));
    }
    if (!restore_error) logging::info(hit_test_target, "input shaping released", {{"hwnd", *window}});
  }
  // Lets the next installation log its first failure again.
  click_through_failure_reported_ = false;
  // When both steps failed, the thread's error is the one returned.
  if (thread_error) return std::unexpected(*thread_error);
  if (restore_error) return std::unexpected(*restore_error);
  return {};
}

// Takes ownership of the runner. The first value tells whether the thread ended in time, the
// second carries an error from the wait or from the join.
std::pair<bool, std::optional<Error>> InputShaping::stop_hook(std::unique_ptr<HookRunner> runner) {
  runner->request_stop();
  const auto deadline = std::chrono::steady_clock::now() + stop_bound;
  // Only the window thread may serve, as serving writes the region. Without it a hook thread in
  // send_hand_off would sit out its 2 s and report a failure.
  const bool serve = backend_.on_window_thread();
  {
    std::unique_lock lock(hand_off_.mutex);
    for (;;) {
      if (hand_off_.hook_ended) break;
      // The hook thread may be waiting for this very thread to take its hand-off.
      if (serve && hand_off_.waiting) {
        // serve_hand_off locks the same mutex, so it has to be free during the call.
        lock.unlock();
        serve_hand_off();
        lock.lock();
        continue;
      }
      // The deadline is fixed once before the loop, so early wakes and served hand-offs do not
      // extend the 5 s. The flag is read again after a timeout because the thread may have ended
      // just then.
      if (hand_off_.changed.wait_until(lock, deadline) == std::cv_status::timeout && !hand_off_.hook_ended) {
        lock.unlock();
        (void)runner.release();  // left running detached, with everything it uses
        return {false, Error("failed while waiting for the pointer-watch thread",
                             Error("it did not end within 5 s"))};
      }
    }
  }
  // Reached only once hook_ended is set, so the join has no hand-off left to wait for.
  return {true, runner->join()};
}

}  // namespace plivor::app::platform
