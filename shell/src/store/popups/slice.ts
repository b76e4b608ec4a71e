// The plugin popups of the notifications window: at most 5 visible and 45 waiting.
import type { ShellState, SliceCreator } from '../types';

export interface PopupItem {
  id: number;
  instanceId?: number;
  pluginId: string;
  tileId: string;
  html: string;
  ttlMs: number | null;
  shownAtMs: number;
}

export interface PopupQueue {
  visible: PopupItem[];
  queued: PopupItem[];
}

export interface PopupInput {
  instanceId?: number;
  pluginId: string;
  tileId: string;
  html: string;
  ttlMs?: unknown;
}

export interface PopupsState {
  popupQueue: PopupQueue;
  popupSequence: number;
}

export interface PopupsActions {
  enqueuePopup(item: PopupInput, now?: number): void;
  dismissPopup(id: number, now?: number): void;
  /** Brings the queue in line with the managed popups; answers the ids that found no place. */
  syncManagedPopups(fetched: readonly ManagedPopupInput[], now?: number): number[];
}

export const MAX_VISIBLE_POPUPS = 5;
export const MAX_QUEUED_POPUPS = 45;

export const initialPopups = (): PopupsState => ({ popupQueue: { visible: [], queued: [] }, popupSequence: 0 });

export function popupTtl(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  return Math.min(120_000, Math.max(1_000, Math.round(value)));
}

/** Pure: the state after adding one popup, or null when nothing changes. */
export function withPopup(s: ShellState, item: PopupInput, now: number): Partial<ShellState> | null {
  if (!s.popups.enabled) return null;
  const ttlMs = popupTtl(item.ttlMs);
  const { visible, queued } = s.popupQueue;
  if (item.instanceId !== undefined) {
    const same = (p: PopupItem) => p.instanceId === item.instanceId;
    if (visible.some(same) || queued.some(same)) {
      const replace = (list: PopupItem[]) => list.map((p) => (same(p) ? { ...p, html: item.html, ttlMs } : p));
      return { popupQueue: { visible: replace(visible), queued: replace(queued) } };
    }
  }
  const id = s.popupSequence + 1;
  const record: PopupItem = {
    id,
    ...(item.instanceId !== undefined ? { instanceId: item.instanceId } : {}),
    pluginId: item.pluginId,
    tileId: item.tileId,
    html: item.html,
    ttlMs,
    shownAtMs: now,
  };
  let queue: PopupQueue;
  if (visible.length < MAX_VISIBLE_POPUPS) queue = { visible: [...visible, record], queued };
  else if (queued.length < MAX_QUEUED_POPUPS) queue = { visible, queued: [...queued, record] };
  else queue = { visible, queued: [...queued.slice(1), record] };
  return { popupSequence: id, popupQueue: queue };
}

/** Pure: the state after dismissing one popup, waiting ones moving up; null when it is unknown. */
export function withoutPopup(s: ShellState, id: number, now: number): Partial<ShellState> | null {
  const { visible, queued } = s.popupQueue;
  const v = visible.filter((p) => p.id !== id);
  const q = queued.filter((p) => p.id !== id);
  if (v.length === visible.length && q.length === queued.length) return null;
  const promote = Math.max(0, MAX_VISIBLE_POPUPS - v.length);
  const moved = q.slice(0, promote).map((p) => ({ ...p, shownAtMs: now }));
  return { popupQueue: { visible: [...v, ...moved], queued: q.slice(promote) } };
}

/** One popup of the desktop services' list, as far as the window uses it. */
export interface ManagedPopupInput {
  instanceId: number;
  pluginId: string;
  tileId: string;
  html: string;
  ttlMs: unknown;
}

const held = (s: ShellState): PopupItem[] => [...s.popupQueue.visible, ...s.popupQueue.queued];

/** The instance ids of the managed popups the window holds, in queue order. */
export function heldInstanceIds(s: ShellState): number[] {
  return held(s).flatMap((p) => (p.instanceId === undefined ? [] : [p.instanceId]));
}

/** Whether the window's managed popups are exactly these: same ids, bodies and clamped times. */
export function matchesManagedPopups(s: ShellState, fetched: readonly ManagedPopupInput[]): boolean {
  const mine = new Map(held(s).flatMap((p) => (p.instanceId === undefined ? [] : [[p.instanceId, p] as const])));
  if (mine.size !== fetched.length) return false;
  return fetched.every((f) => {
    const p = mine.get(f.instanceId);
    return p !== undefined && p.html === f.html && p.ttlMs === popupTtl(f.ttlMs);
  });
}

/**
 * Pure: the window's queue brought in line with the desktop services' list. Popups no longer
 * listed leave; listed ones are updated in place or appended under the queue rule. `dropped`
 * names the listed popups that did not end up in the queue (none while popups are off).
 */
export function withManagedPopups(
  s: ShellState,
  fetched: readonly ManagedPopupInput[],
  now: number,
): { next: Partial<ShellState>; dropped: number[] } {
  const listed = new Set(fetched.map((f) => f.instanceId));
  let state: ShellState = s;
  const apply = (change: Partial<ShellState> | null) => {
    if (change) state = { ...state, ...change };
  };
  for (const p of held(s)) if (p.instanceId !== undefined && !listed.has(p.instanceId)) apply(withoutPopup(state, p.id, now));
  for (const f of fetched) {
    apply(withPopup(state, { instanceId: f.instanceId, pluginId: f.pluginId, tileId: f.tileId, html: f.html, ttlMs: f.ttlMs }, now));
  }
  const kept = new Set(heldInstanceIds(state));
  const dropped = state.popups.enabled ? fetched.map((f) => f.instanceId).filter((id) => !kept.has(id)) : [];
  return { next: { popupQueue: state.popupQueue, popupSequence: state.popupSequence }, dropped };
}

export const createPopupsSlice: SliceCreator<PopupsState & PopupsActions> = (set, get) => ({
  ...initialPopups(),
  enqueuePopup: (item, now = Date.now()) => {
    const next = withPopup(get(), item, now);
    if (next) set(next);
  },
  dismissPopup: (id, now = Date.now()) => {
    const next = withoutPopup(get(), id, now);
    if (next) set(next);
  },
  syncManagedPopups: (fetched, now = Date.now()) => {
    const { next, dropped } = withManagedPopups(get(), fetched, now);
    set(next);
    return dropped;
  },
});

export const popupsSelectors = {
  visible: (s: ShellState) => s.popupQueue.visible,
  isFull: (s: ShellState) => s.popupQueue.visible.length + s.popupQueue.queued.length >= MAX_VISIBLE_POPUPS + MAX_QUEUED_POPUPS,
};
