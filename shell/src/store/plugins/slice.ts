// What the windows know of the plugins: names and schemas, statuses, settings, their HTML and
// the content heights of their tiles. The tile registry itself lives outside the store.
import type { PluginStatus } from '../../ipc/payloads';
import type { ShellState, SliceCreator } from '../types';

export interface PluginStatusEntry {
  status: PluginStatus | string;
  error: string | null;
}

export interface PluginSchema {
  name: string;
  settingsSchema: unknown;
}

export interface PluginsState {
  coverHeights: Record<string, number>;
  registryVersion: number;
  pluginStatus: Record<string, PluginStatusEntry>;
  pluginSchemas: Record<string, PluginSchema>;
  pluginSettings: Record<string, unknown>;
  pluginUi: Record<string, string>;
}

export interface PluginsActions {
  setPluginSettings(v: Record<string, unknown>): void;
  setCoverHeight(key: string, height: number | null): void;
  bumpRegistryVersion(): void;
  setPluginStatus(pluginId: string, value: PluginStatusEntry): void;
  setPluginSchema(pluginId: string, value: PluginSchema | null): void;
  patchPluginSetting(pluginId: string, key: string, value: unknown): void;
  setPluginUi(key: string, html: string): void;
  dropPluginUi(pluginId: string, tileIds: string[]): void;
}

export const initialPlugins = (): PluginsState => ({
  coverHeights: {},
  registryVersion: 0,
  pluginStatus: {},
  pluginSchemas: {},
  pluginSettings: {},
  pluginUi: {},
});

export const pluginUiKey = (pluginId: string, tileId: string, target: string) => `${pluginId}/${tileId}/${target}`;

export const createPluginsSlice: SliceCreator<PluginsState & PluginsActions> = (set, get) => ({
  ...initialPlugins(),
  setPluginSettings: (pluginSettings) => set({ pluginSettings }),
  setCoverHeight: (key, height) => {
    const heights = get().coverHeights;
    if (height === null) {
      if (!(key in heights)) return;
      const next = { ...heights };
      delete next[key];
      set({ coverHeights: next });
    } else if (heights[key] !== height) {
      set({ coverHeights: { ...heights, [key]: height } });
    }
  },
  bumpRegistryVersion: () => set({ registryVersion: get().registryVersion + 1 }),
  setPluginStatus: (pluginId, value) => set({ pluginStatus: { ...get().pluginStatus, [pluginId]: value } }),
  setPluginSchema: (pluginId, value) => {
    const schemas = { ...get().pluginSchemas };
    if (value === null) {
      if (!(pluginId in schemas)) return;
      delete schemas[pluginId];
    } else {
      schemas[pluginId] = value;
    }
    set({ pluginSchemas: schemas });
  },
  patchPluginSetting: (pluginId, key, value) => {
    const all = get().pluginSettings;
    const current = all[pluginId];
    const base =
      current !== null && typeof current === 'object' && !Array.isArray(current)
        ? (current as Record<string, unknown>)
        : {};
    set({ pluginSettings: { ...all, [pluginId]: { ...base, [key]: value } } });
  },
  setPluginUi: (key, html) => {
    if (get().pluginUi[key] === html) return;
    set({ pluginUi: { ...get().pluginUi, [key]: html } });
  },
  dropPluginUi: (pluginId, tileIds) => {
    const prefixes = tileIds.map((t) => `${pluginId}/${t}/`);
    const ui = get().pluginUi;
    const keys = Object.keys(ui).filter((k) => prefixes.some((p) => k.startsWith(p)));
    if (keys.length === 0) return;
    const next = { ...ui };
    for (const k of keys) delete next[k];
    set({ pluginUi: next });
  },
});

export const pluginsSelectors = {
  tileHtml: (pluginId: string, tileId: string) => (s: ShellState) => s.pluginUi[pluginUiKey(pluginId, tileId, 'tile')],
  // Failed: refused at start, or its run loop gave up or waits out a backoff; no instance runs.
  failed: (pluginId: string) => (s: ShellState) => s.pluginStatus[pluginId]?.status === 'failed',
  registryVersion: (s: ShellState) => s.registryVersion,
};
