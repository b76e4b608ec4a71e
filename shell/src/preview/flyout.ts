// The preview has no overlay window: flyout, menu and tooltip commands change nothing.
import type { Handlers } from './handlers';

const none = () => null;

export const flyoutHandlers: Handlers = {
  open_flyout: none,
  move_flyout: none,
  close_flyout: none,
  pin_flyout: none,
  measure_flyout: none,
  set_overlay_pointer: none,
  finalize_overlay_clear: none,
  open_context_menu: none,
  measure_context_menu: none,
  close_context_menu: none,
  open_tooltip: none,
  measure_tooltip: none,
  close_tooltip: none,
};
