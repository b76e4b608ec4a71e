// Regional click-through of the bar: the interactive rectangles its front end reports, the hit
// test, and the switch of the bar's input region between click-through (only the rectangles take
// input) and interactive (the whole window), driven by the mouse-hook thread and held fully interactive
// by its watchdog. Installation starts that thread; release stops it and restores the region
// the bar had before.
//
// Threads: "window thread" operations run where the bar's window lives; "hook thread" ones on
// the mouse-hook thread. Lock order: the mouse-hook state before the input-shape state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/platform/backend.hpp"
#include "app/platform/poison_mutex.hpp"

namespace plivor::app::platform {

inline constexpr std::string_view hit_test_target = "plivor::platform::windows::hit_test";
inline constexpr std::string_view input_shape_target = "plivor::platform::windows::input_shape";

struct InputStyleRequest {
  enum class Kind { pointer, force_interactive };
  Kind kind = Kind::pointer;
  Point pointer;  // screen, physical pixels (pointer requests)
  std::uint32_t generation = 0;
};

// Whether the client point lies in one of the rectangles (CSS pixels) at this scale. Left and
// top edges belong to a rectangle, right and bottom edges do not.
bool hit_test(const std::vector<Rect>& rects, Point client, double scale);
// The client pixels a CSS-pixel rectangle covers at this scale, edges rounded outwards.
Rect covered_pixels(const Rect& css, double scale);
// The bar's region while click-through: only the rectangles take input. The server routes a
// press by it at once, so a press that follows a move before the hook thread has switched the
// bar to interactive still reaches it.
InputShape click_through_shape(const std::vector<Rect>& rects, double scale);

Error input_shape_state_poisoned_error();
Error mouse_hook_state_poisoned_error();
Error zero_dpi_error();
Error resolve_bar_error(Error cause);

class HookRunner;

class InputShaping {
 public:
  explicit InputShaping(Backend& backend);
  ~InputShaping();  // stops a hook thread that is still running
  InputShaping(const InputShaping&) = delete;
  InputShaping& operator=(const InputShaping&) = delete;

  // ---- window thread ----
  Result apply_input_shape(std::string_view label, std::vector<Rect> rects);
  // The body of the set_input_shape command's closure: errors go to the log.
  void apply_input_shape_on_main_thread(std::string_view label, std::vector<Rect> rects);
  Result refresh_input_routing();
  Result refresh_click_through();
  Result apply_input_style_for_pointer(Point screen);
  // The bar's answer to one hand-off from the hook thread: true when the update succeeded.
  bool handle_input_style_message(NativeWindow window);
  // Transparent: only the rectangles take input; otherwise the whole window does.
  Result set_input_style(NativeWindow window, bool transparent);
  Result install_input_shaping(NativeWindow window);
  // On the window thread, or on the thread of the exit release.
  Result release_input_shaping();

  // ---- hook thread ----
  Result update_click_through_for_pointer(Point screen);
  std::expected<bool, Error> request_input_style(NativeWindow window, InputStyleRequest request);
  std::expected<bool, Error> hold_fully_interactive();
  // The watchdog's re-arming after a reinstall: regional again, a new generation. The window
  // when input shaping is still attached.
  std::expected<std::optional<NativeWindow>, Error> rearm_regional();
  std::expected<bool, Error> still_attached_to(NativeWindow window);

  // ---- both ----
  void report_click_through_update(const Result& outcome);
  // Any thread: the pointer is at `screen`; a running hook thread that last saw it elsewhere
  // looks again (a warp sends no input events).
  void notice_pointer(Point screen);
  // Any thread: a count that grows with every burst of pointer events of the desktop and every
  // time the pointer enters the bar or moves over it, also without motion; none while no hook
  // thread runs.
  std::optional<std::uint64_t> pointer_activity();
  // Any thread: `listener` runs on the hook thread after each growth of pointer_activity, so
  // a waiter sleeps until the pointer moves; replaces the one before.
  void on_pointer_activity(std::function<void()> listener);
  std::optional<NativeWindow> attached_window();
  Backend& backend() { return backend_; }

  // Hook thread: tells the listener the pointer moved.
  void report_pointer_activity();
  // Serves a pending hand-off from the hook thread, if any (window thread).
  void serve_hand_off();

 private:
  friend class HookRunner;
  struct State {
    std::optional<NativeWindow> attached_window;
    std::shared_ptr<const std::vector<Rect>> rects = std::make_shared<const std::vector<Rect>>();
    InputShape saved_shape;  // as read at installation
    std::uint32_t generation = 0;
    bool regional = false;
    std::optional<InputStyleRequest> pending_request;
  };
  // The synchronous hand-off from the hook thread to the window thread: one request at a
  // time, answered by the window thread, bounded on the hook side.
  struct HandOff {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t sequence = 0;  // of the request now waiting
    std::uint64_t answered = 0;  // the last sequence answered
    bool waiting = false;
    NativeWindow target = 0;
    bool result = false;
    bool hook_ended = false;
  };
  // `scale_out`, when given, receives the bar's scale the hit used.
  std::expected<bool, Error> hit(NativeWindow window, const std::vector<Rect>& rects, Point screen,
                                 std::optional<double>* scale_out = nullptr);
  std::expected<InputShape, Error> click_through_shape_of(NativeWindow window, const std::vector<Rect>& rects);
  // Sends one hand-off and waits for the answer: false when the bar did not answer.
  bool send_hand_off(NativeWindow window);
  // Stops the hook thread, serving hand-offs meanwhile when called on the window thread.
  std::pair<bool, std::optional<Error>> stop_hook(std::unique_ptr<HookRunner> runner);

  Backend& backend_;
  PoisonMutex state_mutex_;
  State state_;
  PoisonMutex hook_mutex_;
  std::unique_ptr<HookRunner> hook_;
  HandOff hand_off_;
  std::atomic<bool> click_through_failure_reported_{false};
  std::mutex activity_mutex_;
  std::function<void()> activity_listener_;
};

}  // namespace plivor::app::platform
