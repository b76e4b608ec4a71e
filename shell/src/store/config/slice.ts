// The mirror of the configuration sections that shape the interface; the back end owns them.
import type {
  AppearanceConfig,
  EffectsConfig,
  LayoutConfig,
  PopupsConfig,
  SettingsWindowConfig,
  ShortcutView,
} from '../../ipc/payloads';
import { closedFlyout, peekClosedBy } from '../flyout/slice';
import type { ShellState, SliceCreator } from '../types';

export interface ConfigState {
  layout: LayoutConfig;
  zOrder: string;
  language: string;
  appearance: AppearanceConfig;
  popups: PopupsConfig;
  shortcuts: ShortcutView;
  pluginsHidden: string[];
  pluginsDeactivated: string[];
  effects: EffectsConfig;
  pluginOrder: string[];
  theme: string;
  settingsWindow: SettingsWindowConfig;
}

export interface ConfigActions {
  setLayout(layout: LayoutConfig): void;
  setZOrder(v: string): void;
  setLanguage(v: string): void;
  setAppearance(v: AppearanceConfig): void;
  setShortcuts(v: ShortcutView): void;
  setPluginsHidden(v: string[]): void;
  setPluginsDeactivated(v: string[]): void;
  setPluginOrder(v: string[]): void;
  setTheme(v: string): void;
  setSettingsWindow(v: SettingsWindowConfig): void;
  setPopups(v: PopupsConfig): void;
  setDividerRatio(ratio: number): void;
  setEffects(v: EffectsConfig): void;
}

export const initialConfig = (): ConfigState => ({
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
  settingsWindow: { width: 960, height: 680, x: null, y: null },
});

// Pure: what each change does to the whole state.
export const configReducers = {
  layout: (_s: ShellState, layout: LayoutConfig): Partial<ShellState> => ({ layout, ...closedFlyout, overlayOpen: false }),
  popups: (_s: ShellState, popups: PopupsConfig): Partial<ShellState> =>
    popups.enabled ? { popups } : { popups, popupQueue: { visible: [], queued: [] } },
  effects: (s: ShellState, effects: EffectsConfig): Partial<ShellState> => ({
    effects,
    ...peekClosedBy(s, !!effects.hoverPeek?.enabled),
  }),
};

export const createConfigSlice: SliceCreator<ConfigState & ConfigActions> = (set, get) => ({
  ...initialConfig(),
  setLayout: (layout) => set(configReducers.layout(get(), layout)),
  setZOrder: (zOrder) => set({ zOrder }),
  setLanguage: (language) => set({ language }),
  setAppearance: (appearance) => set({ appearance }),
  setShortcuts: (shortcuts) => set({ shortcuts }),
  setPluginsHidden: (pluginsHidden) => set({ pluginsHidden }),
  setPluginsDeactivated: (pluginsDeactivated) => set({ pluginsDeactivated }),
  setPluginOrder: (pluginOrder) => set({ pluginOrder }),
  setTheme: (theme) => set({ theme }),
  setSettingsWindow: (settingsWindow) => set({ settingsWindow }),
  setPopups: (popups) => set(configReducers.popups(get(), popups)),
  setDividerRatio: (dividerRatio) => set({ layout: { ...get().layout, dividerRatio } }),
  setEffects: (effects) => set(configReducers.effects(get(), effects)),
});

export const configSelectors = {
  layout: (s: ShellState) => s.layout,
  pinnedShortcuts: (s: ShellState) => s.shortcuts.pinned,
  tokens: (s: ShellState) => s.appearance.tokens,
};
