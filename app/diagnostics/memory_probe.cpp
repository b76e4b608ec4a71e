/*
 * Turns the probe's environment value into a mode and writes the probe's log lines. The recorder
 * adds each batch to running totals and to a count per source; a batch arriving 30 s or more after
 * the window began logs both and starts a new window. There is no timer: time comes in with the
 * caller's `now`, so a quiet period logs nothing until the next batch.
 */
#include "app/diagnostics/memory_probe.hpp"

#include <unistd.h>

#include <vector>

#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::diagnostics {

// Unset means no probe, but a variable set to empty text is an error, and so is "none", which is
// not a name. The encoding is checked first so that broken bytes get their own message.
std::expected<Mode, std::string> mode_from_env(const char* value) {
  if (value == nullptr) return Mode::none;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("PLIVOR_MEMORY_PROBE must contain valid Unicode"));
  if (auto mode = mode_from_name(text)) return *mode;
  return std::unexpected(std::string(
      "PLIVOR_MEMORY_PROBE must be observe, no-events, no-state, no-dom or no-clocks; unset it for normal operation"));
}

void DeliveryRecorder::record(std::span<const Item> batch, Clock::time_point now) {
  if (mode_ == Mode::none) return;
  constexpr auto window_length = std::chrono::seconds(30);
  // Measured from the recorder's start and not from the current window, so it stays on after the
  // first 30 s. It only affects the count; nothing is withheld here.
  const bool suppressing = mode_ == Mode::no_events && now - started_ >= window_length;
  for (const auto& item : batch) {
    if (item.target == "popup") continue;
    // The key copies the item's views, as the map outlives the batch. A new source starts with
    // zero counts.
    auto& source = sources_[{std::string(item.plugin_id), std::string(item.tile_id), std::string(item.target)}];
    for (Counts* c : {&totals_, &source}) {
      ++c->renders;
      c->html_bytes += item.html_bytes;
      if (suppressing) ++c->suppressed;
    }
  }
  // Tested after counting, so the batch that closes a window belongs to it.
  if (now - window_ < window_length) return;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  // The real length, often above 30000: if the first batch past the limit comes at 47 s, this is
  // 47000.
  const auto elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - window_).count());
  logging::info(memory_probe_target, "memory probe persistent plugin delivery",
                {{"app_pid", pid}, {"mode", mode_name(mode_)}, {"elapsed_ms", elapsed}, {"renders", totals_.renders},
                 {"html_bytes", totals_.html_bytes}, {"suppressed", totals_.suppressed}});
  for (const auto& [key, c] : sources_) {
    const auto& [plugin, tile, target] = key;
    logging::info(memory_probe_target, "memory probe plugin source",
                  {{"app_pid", pid}, {"mode", mode_name(mode_)}, {"elapsed_ms", elapsed}, {"plugin_id", plugin},
                   {"tile_id", tile}, {"target", target}, {"renders", c.renders}, {"html_bytes", c.html_bytes},
                   {"suppressed", c.suppressed}});
  }
  // Dropped rather than zeroed, so a source that is silent in the next window gets no line there.
  sources_.clear();
  totals_ = {};
  window_ = now;
}

void log_memory_probe_flyout(Mode mode, std::string_view phase, std::uint64_t generation,
                             std::optional<std::string_view> tile) {
  if (mode == Mode::none) return;
  std::vector<logging::Field> fields{{"app_pid", static_cast<std::uint32_t>(::getpid())},
                                     {"mode", mode_name(mode)},
                                     {"phase", phase},
                                     {"generation", generation}};
  // Without a tile the field is left out, not logged as empty.
  if (tile) fields.emplace_back("tile", *tile);
  logging::emit(logging::Level::info, memory_probe_target, "memory probe flyout", fields);
}

}  // namespace plivor::app::diagnostics
