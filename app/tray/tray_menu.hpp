// The tray's menu as both icons show it, and the state both share. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/autostart.hpp"
#include "app/tray/tray.hpp"

namespace plivor::app::tray {

struct MenuEntry {
  enum class Kind { text, separator, check };
  std::string id;  // empty for a separator
  Kind kind;
  std::string label;
};

// The menu's order: settings, about, separator, start at login, separator, restart, quit.
std::vector<MenuEntry> tray_menu(std::string settings, std::string about, std::string autostart, std::string restart,
                                 std::string quit);

inline constexpr std::string_view autostart_item_id = "tray-autostart";

// One front end of the tray (the StatusNotifierItem or the GtkStatusIcon).
class TrayFront {
 public:
  virtual ~TrayFront() = default;
  virtual void set_check(platform::autostart::CheckItemState state) = 0;
};

// The second of two activations within the desktop's double-click time is a double click.
class ActivateClassifier {
 public:
  explicit ActivateClassifier(std::int64_t double_click_us) : double_click_us_(double_click_us) {}
  // The icon events one activation at `now_us` stands for.
  std::vector<IconEvent> classify(std::int64_t now_us);

 private:
  std::int64_t double_click_us_;
  std::int64_t last_us_ = -1;
};

// The desktop's double-click time in microseconds (GTK's setting; 400 ms without a display).
std::int64_t double_click_time_us();

}  // namespace plivor::app::tray
