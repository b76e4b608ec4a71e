// The window's one state store, `shellStore`, made of per-domain slices.
import { createStore, useStore } from 'zustand';
import { createConfigSlice, initialConfig } from './config/slice';
import { createFlyoutSlice, initialFlyout } from './flyout/slice';
import { createPluginsSlice, initialPlugins } from './plugins/slice';
import { createPopupsSlice, initialPopups } from './popups/slice';
import { createRuntimeSlice, initialRuntime } from './runtime/slice';
import { createUpdatesSlice, initialUpdates } from './updates/slice';
import { createWindowSlice, initialWindow } from './window/slice';
import type { ShellState, ShellStore } from './types';
import { onCommunityUpdates } from '../ipc/surface';

export type { ShellActions, ShellState, ShellStore } from './types';
export { isVisibleRect } from './flyout/slice';
export { MAX_QUEUED_POPUPS, MAX_VISIBLE_POPUPS, popupTtl, type PopupInput, type PopupItem, type PopupQueue } from './popups/slice';

export function initialShellState(): ShellState {
  return {
    ...initialConfig(),
    ...initialFlyout(),
    ...initialPopups(),
    ...initialPlugins(),
    ...initialRuntime(),
    ...initialUpdates(),
    ...initialWindow(),
  };
}

export function createShellStore() {
  return createStore<ShellStore>()((...a) => ({
    ...createConfigSlice(...a),
    ...createFlyoutSlice(...a),
    ...createPopupsSlice(...a),
    ...createPluginsSlice(...a),
    ...createRuntimeSlice(...a),
    ...createUpdatesSlice(...a),
    ...createWindowSlice(...a),
  }));
}

export const shellStore = createShellStore();

export function useShellStore<T>(selector: (state: ShellStore) => T): T {
  return useStore(shellStore, selector);
}

// The transport reports each newest answer of the community store; the badge's list follows it.
onCommunityUpdates((updates) => shellStore.getState().setCommunityUpdates(updates));
