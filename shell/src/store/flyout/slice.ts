// The open flyout, its trigger, the solo layout's secondary row and drag reordering.
import type { Rect } from '../../ipc/payloads';
import type { ShellState, SliceCreator } from '../types';

export interface FlyoutState {
  openFlyout: string | null;
  flyoutMode: 'peek' | 'pinned' | null;
  triggerRect: Rect | null;
  overlayOpen: boolean;
  reordering: boolean;
}

export interface FlyoutActions {
  setOverlayOpen(v: boolean): void;
  setReordering(on: boolean): void;
  openPinnedFlyout(key: string, rect: Rect): boolean;
  toggleFlyout(key: string, rect: Rect): void;
  peekFlyout(key: string, rect: Rect, forced?: boolean): void;
  pinFlyout(): void;
  closePeek(key: string): void;
  closeFlyout(): void;
}

export const initialFlyout = (): FlyoutState => ({
  openFlyout: null,
  flyoutMode: null,
  triggerRect: null,
  overlayOpen: false,
  reordering: false,
});

export const closedFlyout = { openFlyout: null, flyoutMode: null, triggerRect: null } as const;

/** A trigger is usable when its centre lies inside the window and it has a size. */
export function isVisibleRect(rect: Rect | null | undefined): boolean {
  if (!rect) return false;
  const { left, top, width, height } = rect;
  if (![left, top, width, height].every(Number.isFinite)) return false;
  if (!(width > 0 && height > 0)) return false;
  const w = typeof window !== 'undefined' ? window.innerWidth : NaN;
  const h = typeof window !== 'undefined' ? window.innerHeight : NaN;
  if (!(Number.isFinite(w) && w > 0 && Number.isFinite(h) && h > 0)) return false;
  const cx = left + width / 2;
  const cy = top + height / 2;
  return cx >= 0 && cx < w && cy >= 0 && cy < h;
}

/** The peek that a change of hover-peek settings leaves open, if any, closes. */
export function peekClosedBy(s: ShellState, hoverPeekEnabled: boolean): Partial<ShellState> {
  return !hoverPeekEnabled && s.openFlyout !== null && s.flyoutMode === 'peek' ? { ...closedFlyout } : {};
}

export const createFlyoutSlice: SliceCreator<FlyoutState & FlyoutActions> = (set, get) => ({
  ...initialFlyout(),
  setOverlayOpen: (overlayOpen) => set({ overlayOpen }),
  setReordering: (on) => set(on ? { reordering: true, ...closedFlyout } : { reordering: false }),
  openPinnedFlyout: (key, rect) => {
    if (get().reordering || !isVisibleRect(rect)) return false;
    set({ openFlyout: key, flyoutMode: 'pinned', triggerRect: rect });
    return true;
  },
  toggleFlyout: (key, rect) => {
    const s = get();
    if (s.openFlyout === key && s.flyoutMode === 'pinned') set({ ...closedFlyout });
    else s.openPinnedFlyout(key, rect);
  },
  peekFlyout: (key, rect, forced = false) => {
    const s = get();
    if (s.reordering) return;
    if (!s.effects.hoverPeek?.enabled && !forced) return;
    if (s.openFlyout !== null && s.flyoutMode === 'pinned') return;
    if (!isVisibleRect(rect)) return;
    set({ openFlyout: key, flyoutMode: 'peek', triggerRect: rect });
  },
  pinFlyout: () => {
    if (get().openFlyout !== null && get().flyoutMode === 'peek') set({ flyoutMode: 'pinned' });
  },
  closePeek: (key) => {
    const s = get();
    if (s.openFlyout === key && s.flyoutMode === 'peek') set({ ...closedFlyout });
  },
  closeFlyout: () => set({ ...closedFlyout }),
});

export const flyoutSelectors = {
  openFlyout: (s: ShellState) => s.openFlyout,
  isPinned: (s: ShellState) => s.openFlyout !== null && s.flyoutMode === 'pinned',
};
