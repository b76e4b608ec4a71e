// The preview's surface commands: the page is the bar and the settings at once, so the
// settings open inline, a notice shows in the page, and the rest has no window to move.
import { shellStore } from '../store';
import type { Handlers } from './handlers';

const previewEvent = (name: string, detail?: unknown) => {
  window.dispatchEvent(new CustomEvent(name, { detail }));
};

export const windowHandlers: Handlers = {
  open_settings: (a) => {
    previewEvent('plivor-preview-settings', { group: a.group });
    return null;
  },
  toggle_settings: () => {
    previewEvent('plivor-preview-settings', { group: 'bar' });
    return null;
  },
  close_settings: () => {
    previewEvent('plivor-preview-settings-close');
    return null;
  },
  close_surface: () => {
    previewEvent('plivor-preview-settings-close');
    return null;
  },
  show_notice: (a) => {
    shellStore.getState().flashNotice(a.key, a.ttlMs);
    return null;
  },
  set_bar_revealed: () => null,
  surface_ready: () => null,
};
