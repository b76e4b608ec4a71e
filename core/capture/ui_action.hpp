// The surface changes an agent may ask for before it photographs the bar.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/json/record.hpp"

namespace plivor::capture {

// Only open_flyout and open_settings have a matching argument in CaptureRequest::UiState, tile_id
// and group.
enum class UiAction { open_flyout, close_flyout, open_overlay, close_overlay, open_settings, close_settings };

}  // namespace plivor::capture

namespace plivor::json {

// Gives the JSON layer the written name of each action and the texts that describe it.
template <>
struct EnumNames<capture::UiAction> {
  // `texts` below runs parallel to this array by index, so both must keep the same order and
  // length. The third text belongs to open_overlay; the last three actions have none.
  static constexpr std::array<std::pair<capture::UiAction, std::string_view>, 6> values{{
      {capture::UiAction::open_flyout, "open_flyout"},
      {capture::UiAction::close_flyout, "close_flyout"},
      {capture::UiAction::open_overlay, "open_overlay"},
      {capture::UiAction::close_overlay, "close_overlay"},
      {capture::UiAction::open_settings, "open_settings"},
      {capture::UiAction::close_settings, "close_settings"},
  }};
  static constexpr std::string_view description = "UI state an agent can set before taking a picture of it.";
  static constexpr std::array<std::string_view, 6> texts{{
      "Pin a tile's flyout open. Needs a tile id.",
      "Close the flyout, whichever tile owns it.",
      "Open the secondary row in the bar window (solo layout).",
      {},
      {},
      {},
  }};
};

}  // namespace plivor::json
