import { createStore, useStore } from 'zustand';

export type JsonObject = Record<string, unknown>;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PopupItem {
  id: number;
  instanceId?: string;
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

export type RuntimeStatus =
  | { state: 'absent' }
  | { state: 'installing'; detail?: string | null }
  | { state: 'ready' }
  | { state: 'failed'; message: string; kind: string };

export interface UpdateOffer {
  version: string;
  notes: string | null;
  date: string;
  installer: 'app' | 'system' | null;
}

export type UpdateStatus =
  | { state: 'idle' }
  | { state: 'checking' }
  | { state: 'current' }
  | ({ state: 'available' } & UpdateOffer)
  | { state: 'downloading'; version: string; received: number; total: number | null }
  | { state: 'installing'; version: string }
  | { state: 'handedOff'; version: string; path: string; opened: boolean }
  | { state: 'failed'; phase: 'check' | 'install'; message: string };

export interface LayoutConfig extends JsonObject {
  monitor: unknown;
  position: string;
  variant: string;
  dividerRatio: number;
  primaryZone: string;
  width: string;
  margin: number;
  maxWidth: number;
  behavior: string;
  yieldToFullscreen: boolean;
}

export interface AppearanceConfig extends JsonObject {
  barChrome: string;
  tileChrome: string;
  shortcutAlign: string;
  pluginAlign: string;
  pluginAccent: string;
  tokens: Record<string, string>;
}

export interface EffectsConfig extends JsonObject {
  hoverMagnify: { enabled: boolean; scale: number; neighbors: number };
  hoverPeek: { enabled: boolean; delayMs: number };
}

export interface ShortcutView extends JsonObject {
  pinned: JsonObject[];
  labels: string;
  iconSize: number;
  labelSize: number;
  entries: JsonObject[];
}

export interface StoreEntryLike extends JsonObject {
  update: unknown;
}

export interface ShellState {
  layout: LayoutConfig;
  zOrder: string;
  language: string;
  appearance: AppearanceConfig;
  popups: { enabled: boolean; position: string };
  shortcuts: ShortcutView;
  pluginsHidden: string[];
  pluginsDeactivated: string[];
  effects: EffectsConfig;
  pluginOrder: string[];
  theme: string;
  settingsGroup: string;
  settingsStoreEntry: { kind: string; id: string } | null;
  settingsOpen: boolean;
  settingsWindow: { width: number; height: number; x: number | null; y: number | null };
  dropActive: boolean;
  fileDrag: boolean;
  reordering: boolean;
  coverHeights: Record<string, number>;
  notice: string | null;
  themeImportPath: string | null;
  overlayOpen: boolean;
  openFlyout: string | null;
  flyoutMode: 'peek' | 'pinned' | null;
  triggerRect: Rect | null;
  popupQueue: PopupQueue;
  popupSequence: number;
  localeVersion: number;
  registryVersion: number;
  pluginStatus: Record<string, { status: unknown; error: string | null }>;
  runtimeStatus: RuntimeStatus | null;
  runtimeFailureNoticed: boolean;
  updateStatus: UpdateStatus;
  updateChannel: 'app' | 'store' | null;
  updateOffer: UpdateOffer | null;
  dismissedUpdateVersion: string | null;
  communityUpdates: StoreEntryLike[];
  legalRequired: boolean;
  pluginSchemas: Record<string, { name: string; settingsSchema: unknown }>;
  pluginSettings: Record<string, unknown>;
  pluginUi: Record<string, string>;
}

export interface PopupInput {
  instanceId?: string;
  pluginId: string;
  tileId: string;
  html: string;
  ttlMs?: unknown;
}

export interface ShellActions {
  setLayout(layout: LayoutConfig): void;
  setZOrder(v: string): void;
  setLanguage(v: string): void;
  setAppearance(v: AppearanceConfig): void;
  setShortcuts(v: ShortcutView): void;
  setPluginsHidden(v: string[]): void;
  setPluginsDeactivated(v: string[]): void;
  setPluginOrder(v: string[]): void;
  setTheme(v: string): void;
  setSettingsOpen(v: boolean): void;
  setSettingsWindow(v: ShellState['settingsWindow']): void;
  setDropActive(v: boolean): void;
  setFileDrag(v: boolean): void;
  setThemeImportPath(v: string | null): void;
  setOverlayOpen(v: boolean): void;
  setUpdateStatus(v: UpdateStatus): void;
  setCommunityUpdates(v: StoreEntryLike[]): void;
  setLegalRequired(v: boolean): void;
  setPluginSettings(v: Record<string, unknown>): void;
  setPopups(v: ShellState['popups']): void;
  setDividerRatio(ratio: number): void;
  setEffects(v: EffectsConfig): void;
  setSettingsGroup(group: string): void;
  openStoreEntry(kind: string, id: string): void;
  setReordering(on: boolean): void;
  setCoverHeight(key: string, height: number | null): void;
  flashNotice(key: string, ttlMs?: number): void;
  openPinnedFlyout(key: string, rect: Rect): boolean;
  toggleFlyout(key: string, rect: Rect): void;
  peekFlyout(key: string, rect: Rect, forced?: boolean): void;
  pinFlyout(): void;
  closePeek(key: string): void;
  closeFlyout(): void;
  enqueuePopup(item: PopupInput, now?: number): void;
  dismissPopup(id: number, now?: number): void;
  bumpLocaleVersion(): void;
  bumpRegistryVersion(): void;
  setRuntimeStatus(status: RuntimeStatus | null): void;
  markRuntimeFailureNoticed(): void;
  setPluginStatus(pluginId: string, value: { status: unknown; error: string | null }): void;
  setPluginSchema(pluginId: string, value: { name: string; settingsSchema: unknown } | null): void;
  patchPluginSetting(pluginId: string, key: string, value: unknown): void;
  setPluginUi(key: string, html: string): void;
  dropPluginUi(pluginId: string, tileIds: string[]): void;
}

export type ShellStore = ShellState & ShellActions;

export const MAX_VISIBLE_POPUPS = 5;
export const MAX_QUEUED_POPUPS = 45;

export function initialShellState(): ShellState {
  return {
    layout: {
      monitor: null,
      position: 'bottom',
      variant: 'split',
      dividerRatio: 0.5,
      primaryZone: 'plugins',
      width: 'full',
      margin: 8,
      maxWidth: 0,
      behavior: 'reserve',
      yieldToFullscreen: true,
    },
    zOrder: 'top',
    language: 'en',
    appearance: {
      barChrome: 'card',
      tileChrome: 'flat',
      shortcutAlign: 'center',
      pluginAlign: 'center',
      pluginAccent: 'theme',
      tokens: {},
    },
    popups: { enabled: true, position: 'bottom-right' },
    shortcuts: { pinned: [], labels: 'right', iconSize: 32, labelSize: 12, entries: [] },
    pluginsHidden: [],
    pluginsDeactivated: [],
    effects: {
      hoverMagnify: { enabled: true, scale: 1.25, neighbors: 2 },
      hoverPeek: { enabled: true, delayMs: 400 },
    },
    pluginOrder: [],
    theme: 'default',
    settingsGroup: 'bar',
    settingsStoreEntry: null,
    settingsOpen: false,
    settingsWindow: { width: 960, height: 680, x: null, y: null },
    dropActive: false,
    fileDrag: false,
    reordering: false,
    coverHeights: {},
    notice: null,
    themeImportPath: null,
    overlayOpen: false,
    openFlyout: null,
    flyoutMode: null,
    triggerRect: null,
    popupQueue: { visible: [], queued: [] },
    popupSequence: 0,
    localeVersion: 0,
    registryVersion: 0,
    pluginStatus: {},
    runtimeStatus: null,
    runtimeFailureNoticed: false,
    updateStatus: { state: 'idle' },
    updateChannel: null,
    updateOffer: null,
    dismissedUpdateVersion: null,
    communityUpdates: [],
    legalRequired: false,
    pluginSchemas: {},
    pluginSettings: {},
    pluginUi: {},
  };
}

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

export function popupTtl(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  return Math.min(120_000, Math.max(1_000, Math.round(value)));
}

const closedFlyout = { openFlyout: null, flyoutMode: null, triggerRect: null } as const;

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

export function createShellStore() {
  return createStore<ShellStore>()((set, get) => ({
    ...initialShellState(),
    setLayout: (layout) => set({ layout, ...closedFlyout, overlayOpen: false }),
    setZOrder: (zOrder) => set({ zOrder }),
    setLanguage: (language) => set({ language }),
    setAppearance: (appearance) => set({ appearance }),
    setShortcuts: (shortcuts) => set({ shortcuts }),
    setPluginsHidden: (pluginsHidden) => set({ pluginsHidden }),
    setPluginsDeactivated: (pluginsDeactivated) => set({ pluginsDeactivated }),
    setPluginOrder: (pluginOrder) => set({ pluginOrder }),
    setTheme: (theme) => set({ theme }),
    setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
    setSettingsWindow: (settingsWindow) => set({ settingsWindow }),
    setDropActive: (dropActive) => set({ dropActive }),
    setFileDrag: (fileDrag) => set({ fileDrag }),
    setThemeImportPath: (themeImportPath) => set({ themeImportPath }),
    setOverlayOpen: (overlayOpen) => set({ overlayOpen }),
    setUpdateStatus: (updateStatus) => set({ updateStatus }),
    setCommunityUpdates: (communityUpdates) => set({ communityUpdates }),
    setLegalRequired: (legalRequired) => set({ legalRequired }),
    setPluginSettings: (pluginSettings) => set({ pluginSettings }),
    setPopups: (popups) =>
      set(popups.enabled ? { popups } : { popups, popupQueue: { visible: [], queued: [] } }),
    setDividerRatio: (dividerRatio) => set({ layout: { ...get().layout, dividerRatio } }),
    setEffects: (effects) => {
      const s = get();
      const closePeek = !effects.hoverPeek?.enabled && s.openFlyout !== null && s.flyoutMode === 'peek';
      set(closePeek ? { effects, ...closedFlyout } : { effects });
    },
    setSettingsGroup: (settingsGroup) => set({ settingsGroup, settingsStoreEntry: null }),
    openStoreEntry: (kind, id) =>
      set({
        settingsGroup: kind === 'plugin' ? 'plugins/store' : 'design/themes',
        settingsStoreEntry: { kind, id },
      }),
    setReordering: (on) => set(on ? { reordering: true, ...closedFlyout } : { reordering: false }),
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
    flashNotice: (key, ttlMs = 3_000) => {
      if (noticeTimer !== null) clearTimeout(noticeTimer);
      set({ notice: key });
      noticeTimer = setTimeout(() => {
        noticeTimer = null;
        if (get().notice === key) set({ notice: null });
      }, ttlMs);
    },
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
    enqueuePopup: (item, now = Date.now()) => {
      const s = get();
      if (!s.popups.enabled) return;
      const ttlMs = popupTtl(item.ttlMs);
      const { visible, queued } = s.popupQueue;
      if (item.instanceId !== undefined) {
        const replace = (list: PopupItem[]) =>
          list.map((p) => (p.instanceId === item.instanceId ? { ...p, html: item.html, ttlMs } : p));
        if (visible.some((p) => p.instanceId === item.instanceId) || queued.some((p) => p.instanceId === item.instanceId)) {
          set({ popupQueue: { visible: replace(visible), queued: replace(queued) } });
          return;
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
      set({ popupSequence: id, popupQueue: queue });
    },
    dismissPopup: (id, now = Date.now()) => {
      const { visible, queued } = get().popupQueue;
      const v = visible.filter((p) => p.id !== id);
      const q = queued.filter((p) => p.id !== id);
      if (v.length === visible.length && q.length === queued.length) return;
      const promote = Math.max(0, MAX_VISIBLE_POPUPS - v.length);
      const moved = q.slice(0, promote).map((p) => ({ ...p, shownAtMs: now }));
      set({ popupQueue: { visible: [...v, ...moved], queued: q.slice(promote) } });
    },
    bumpLocaleVersion: () => set({ localeVersion: get().localeVersion + 1 }),
    bumpRegistryVersion: () => set({ registryVersion: get().registryVersion + 1 }),
    setRuntimeStatus: (runtimeStatus) => {
      const state = runtimeStatus?.state;
      set(
        state === 'ready' || state === 'absent'
          ? { runtimeStatus, runtimeFailureNoticed: false }
          : { runtimeStatus },
      );
    },
    markRuntimeFailureNoticed: () => set({ runtimeFailureNoticed: true }),
    setPluginStatus: (pluginId, value) =>
      set({ pluginStatus: { ...get().pluginStatus, [pluginId]: value } }),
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
  }));
}

export const shellStore = createShellStore();

export function useShellStore<T>(selector: (state: ShellStore) => T): T {
  return useStore(shellStore, selector);
}
