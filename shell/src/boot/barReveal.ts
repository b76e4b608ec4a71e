// The autohiding bar's reveal state, decided here and sent with `set_bar_revealed` whenever it
// changes: revealed while the behaviour is not autohide, a flyout or the settings window is open,
// shortcuts are being reordered or a file is dragged, or the pointer is over the bar or its hot
// zone; hidden 400 ms after the last of these ended, unless one came back in between.
import { setBarRevealed } from '../ipc/surface';
import { reportFailure } from '../ipc/wrappers';
import { shellStore } from '../store';
import type { ShellState } from '../store/types';
import { pointerTracker } from './pointerTracker';

export const AUTOHIDE_VISIBLE_HEIGHT = 8;
export const AUTOHIDE_HIDE_DELAY_MS = 400;
const DEFAULT_DURATION_MS = 180;

/** The theme's normal motion duration in ms ("150ms", "0.2s"); 180 when it is missing or not a
 * non-negative number, 0 when the user prefers reduced motion. */
export function revealDurationMs(token: string | null | undefined, reducedMotion: boolean): number {
  if (reducedMotion) return 0;
  const text = (token ?? '').trim().toLowerCase();
  const match = /^(-?[0-9]*\.?[0-9]+)(ms|s)?$/.exec(text);
  if (!match) return DEFAULT_DURATION_MS;
  const value = Number(match[1]) * (match[2] === 's' ? 1000 : 1);
  return Number.isFinite(value) && value >= 0 ? Math.round(value) : DEFAULT_DURATION_MS;
}

/** Whether the bar must be shown now, the pointer aside. */
export function revealHeld(s: ShellState): boolean {
  return s.layout.behavior !== 'autohide' || s.openFlyout !== null || s.settingsOpen || s.reordering || s.fileDrag;
}

export interface BarRevealOptions {
  send?: (revealed: boolean, durationMs: number, visibleHeight: number) => Promise<void>;
  duration?: () => number;
}

function themeDuration(): number {
  const token = getComputedStyle(document.documentElement).getPropertyValue('--pv-dur-normal');
  const reduced = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  return revealDurationMs(token, reduced);
}

/** Starts following the bar's state; the returned function stops it. */
export function startBarReveal(options: BarRevealOptions = {}): () => void {
  const send = options.send ?? setBarRevealed;
  const duration = options.duration ?? themeDuration;
  let pageInside = false;
  let sent: boolean | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const apply = (revealed: boolean) => {
    if (sent === revealed) return;
    sent = revealed;
    shellStore.getState().setBarRevealed(revealed);
    send(revealed, duration(), AUTOHIDE_VISIBLE_HEIGHT).catch((e) => {
      sent = null;  // the next change sends again
      reportFailure(e);
    });
  };
  const update = () => {
    if (revealHeld(shellStore.getState()) || pointerTracker.inside || pageInside) {
      clear();
      apply(true);
    } else if (sent !== false && timer === null) {
      timer = setTimeout(() => {
        timer = null;
        if (!(revealHeld(shellStore.getState()) || pointerTracker.inside || pageInside)) apply(false);
      }, AUTOHIDE_HIDE_DELAY_MS);
    }
  };
  const root = document.documentElement;
  const enter = () => {
    pageInside = true;
    update();
  };
  const leave = () => {
    pageInside = false;
    update();
  };
  root.addEventListener('pointerenter', enter);
  root.addEventListener('pointerleave', leave);
  const unsubscribeStore = shellStore.subscribe(update);
  // The host's word that the pointer is outside also ends the page's own: the page hears no
  // leave when the window's input region is taken from under a pointer at rest.
  const unsubscribePointer = pointerTracker.subscribe((position) => {
    if (position === null) pageInside = false;
    update();
  });
  update();
  return () => {
    clear();
    root.removeEventListener('pointerenter', enter);
    root.removeEventListener('pointerleave', leave);
    unsubscribeStore();
    unsubscribePointer();
  };
}
