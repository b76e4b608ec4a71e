// Starting programs for the shortcut worker without a shell: posix_spawnp in a new session with
// the standard streams on /dev/null, and xdg-open with the one item as its one argument. Every
// child is reaped by the worker that started it.
//
// Threads: the shortcut worker's only; a ChildReaper belongs to one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts/shortcut_error.hpp"

namespace plivor::shortcuts {

// How long an opener is waited for before it counts as opened; a browser started in the
// foreground keeps xdg-open running for its whole life.
inline constexpr std::chrono::milliseconds xdg_open_answer_limit{3000};

// The action of every failed open.
inline constexpr std::string_view shell_open_action = "open an item through the desktop's file opener";

// Children started and not yet reaped.
class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  void add(pid_t pid) { children_.push_back(pid); }
  bool empty() const { return children_.empty(); }
  // Collects every child that has ended; never waits.
  void reap();

 private:
  std::vector<pid_t> children_;
};

// The program (looked up on PATH unless it holds a "/") with these arguments, in a new session,
// signals at their defaults, no descriptor but the three standard ones (on /dev/null), in
// `working_dir` when given. The errno of a failed start.
std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, const std::optional<std::string>& working_dir);

// The failure text of an xdg-open exit status: 2 "the file was not found", 3 "no application is
// associated with this item", any other N "xdg-open failed with code N".
std::string xdg_open_failure_text(int status);

// xdg-open with `item` as its one argument. Success when it exits with 0, or when it still runs
// after `limit` (the reaper collects it later); otherwise Io with shell_open_action and the
// status's text; a missing xdg-open is "no application is associated with this item".
std::expected<void, ShortcutError> run_xdg_open(const std::string& item, ChildReaper& reaper,
                                                std::chrono::milliseconds limit = xdg_open_answer_limit);

// Opens an address in the default browser through run_xdg_open, and logs the success without
// the address. The caller has checked it with validate_external_url; it is not checked again.
std::expected<void, ShortcutError> open_in_default_browser(const std::string& url, ChildReaper& reaper,
                                                           std::chrono::milliseconds limit = xdg_open_answer_limit);

}  // namespace plivor::shortcuts
