// What the host tells the program about its windows and its run: the window events the
// framework delivers (a close that may be prevented, a destroyed window, focus, file drags) and
// the exit event once the loop has ended. A window moved or resized reports `configured`. Both handlers run on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::app::host {

enum class WindowEventKind { close_requested, destroyed, focus_changed, configured, drag_enter, drag_over, drag_drop, drag_leave };

// "CloseRequested", "Destroyed", "Focused", "DragDrop(Enter)" ...: the event's debugging form.
std::string_view window_event_name(WindowEventKind kind);

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::destroyed;
  bool focused = false;  // focus_changed: gained or lost

  // close_requested only: the window stays.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

enum class RunEvent { exit };

}  // namespace plivor::app::host
