// Reordering on the bar itself: tiles inside `pluginOrder` (hidden tiles keep their places) and
// pinned shortcuts inside `shortcuts.pinned`. The new order shows at once and is written; a write
// that fails puts the order back, unless something newer replaced it meanwhile.
import { useCallback, useEffect, useRef } from 'react';
import { shellStore } from '../store';
import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { moveItem, moveWithinSubset } from '../appearance/rules';
import { attachReorderList } from '../settings/reorder';

// The bar's interactions close any flyout when a drag starts (the store's `reordering`); this
// module is also read by the settings window, which has no flyouts.
const BAR_DRAG = { axis: 'x', markerClass: 'pv-bar-drop-marker', sourceClass: 'pv-bar-drag-source' } as const;

async function writeOptimistically<T>(path: string, value: unknown, read: () => T, put: (v: T) => void, next: T): Promise<void> {
  const before = read();
  put(next);
  try {
    await invokeCommand('update_config', { path, value });
  } catch (e) {
    if (read() === next) put(before);
    reportFailure(e);
  }
}

/** Moves the shown tile at `from` to `to`; `shown` are the shown tiles' keys in their order. */
export function reorderTiles(shown: readonly string[], from: number, to: number): Promise<void> {
  const s = shellStore.getState();
  // The bar shows the ordered tiles first and the rest after them: the written order says so too.
  const full = [...s.pluginOrder, ...shown.filter((k) => !s.pluginOrder.includes(k))];
  const next = moveWithinSubset(full, [...shown], from, to);
  return writeOptimistically('pluginOrder', next, () => shellStore.getState().pluginOrder, (v) => shellStore.getState().setPluginOrder(v), next);
}

/** Moves the pinned shortcut at `from` to `to`; the configured entries move with it. */
export function reorderShortcuts(from: number, to: number): Promise<void> {
  const view = shellStore.getState().shortcuts;
  const entries = moveItem(view.entries, from, to);
  const next = { ...view, pinned: moveItem(view.pinned, from, to), entries };
  return writeOptimistically('shortcuts.pinned', entries, () => shellStore.getState().shortcuts, (v) => shellStore.getState().setShortcuts(v), next);
}

/** A ref for a bar zone whose `count` items (marked `data-reorder-index`) the pointer drags along. */
export function useBarReorder(count: number, onReorder: (from: number, to: number) => void): (el: HTMLElement | null) => void {
  const latest = useRef(onReorder);
  latest.current = onReorder;
  const detach = useRef<(() => void) | null>(null);
  const zone = useRef<HTMLElement | null>(null);
  const attach = useCallback(() => {
    detach.current?.();
    detach.current = zone.current ? attachReorderList(zone.current, { ...BAR_DRAG, count, onReorder: (a, b) => latest.current(a, b) }) : null;
  }, [count]);
  useEffect(() => {
    attach();
    return () => {
      detach.current?.();
      detach.current = null;
    };
  }, [attach]);
  return useCallback(
    (el: HTMLElement | null) => {
      if (el === zone.current) return;
      zone.current = el;
      attach();
    },
    [attach],
  );
}
