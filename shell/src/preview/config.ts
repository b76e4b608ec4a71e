// The preview's settings: every configuration path the settings window writes, the active
// theme, and the system, audio, autostart and legal answers.
import { shellStore } from '../store';
import { applyAppearanceTokens, applyThemeTokens } from '../theme/applier';
import { previewLegalAccept, previewLegalStatus } from './legal';
import { defaultTokens, findTheme } from './themeData';
import { setDeactivated } from './plugins';
import { rebuildPinned } from './shortcuts';
import type { Handlers } from './handlers';
import { APPEARANCE_ENUMS, LAYOUT_ENUMS, bool, fail, num, oneOf, q, text, textList, textMap } from './values';

let autostartRegistered = true;
const systemSettings = {
  updateChannel: 'app',
  languages: ['de', 'en'],
  mcp: { enabled: true, port: 7627, serving: true },
  rendering: { mode: 'auto', startupMode: 'auto', applied: 'native' },
};
const audio = { volume: 100, muted: false, notificationSounds: true, plugins: {} as Record<string, { volume: number; muted: boolean }> };

export function activateTheme(name: string): void {
  const theme = findTheme(name) ?? fail(`fixture: unknown theme ${q(name)}`);
  const s = shellStore.getState();
  s.setTheme(name);
  s.setAppearance({ ...shellStore.getState().appearance, tokens: {} });
  applyAppearanceTokens({});
  applyThemeTokens({ ...defaultTokens(), ...theme.tokens });
  for (const [path, value] of Object.entries(theme.settings)) updateConfig(path, value);
}

function updateConfig(path: string, value: unknown): void {
  const s = shellStore.getState();
  if (path.startsWith('audio.')) {
    const parts = path.split('.');
    const field = parts[parts.length - 1];
    const entry = parts[1] === 'plugins' ? (audio.plugins[parts[2]] ??= { volume: 100, muted: false }) : audio;
    if (field === 'volume') entry.volume = num(path, value);
    else if (field === 'muted') entry.muted = bool(path, value);
    else if (field === 'notificationSounds' && entry === audio) audio.notificationSounds = bool(path, value);
    else fail(`unsupported audio setting ${q(path)}`);
    return;
  }
  const [head, field] = path.split('.');
  if (head === 'layout' && field in LAYOUT_ENUMS && path === `layout.${field}`) {
    return s.setLayout({ ...s.layout, [field]: oneOf(path, value, LAYOUT_ENUMS[field]) });
  }
  if (path === 'layout.margin' || path === 'layout.maxWidth') return s.setLayout({ ...s.layout, [field]: num(path, value) });
  if (path === 'layout.yieldToFullscreen') return s.setLayout({ ...s.layout, yieldToFullscreen: bool(path, value) });
  if (path === 'layout.dividerRatio') return s.setDividerRatio(num(path, value));
  if (path === 'zOrder') return s.setZOrder(oneOf(path, value, ['top', 'bottom']));
  if (path === 'shortcuts.labels') return s.setShortcuts({ ...s.shortcuts, labels: oneOf(path, value, ['right', 'below', 'hidden']) });
  if (path === 'shortcuts.iconSize' || path === 'shortcuts.labelSize') return s.setShortcuts({ ...s.shortcuts, [field]: num(path, value) });
  if (path === 'pluginsHidden') return s.setPluginsHidden(textList(path, value));
  if (path === 'pluginOrder') return s.setPluginOrder(textList(path, value));
  if (path === 'pluginsDeactivated') return setDeactivated(textList(path, value));
  if (path === 'shortcuts.pinned') return rebuildPinned(value);
  if (path === 'theme') return activateTheme(text(path, value));
  if (path === 'themeExportDir') return void text(path, value);
  if (head === 'appearance' && field in APPEARANCE_ENUMS && path === `appearance.${field}`) {
    return s.setAppearance({ ...s.appearance, [field]: oneOf(path, value, APPEARANCE_ENUMS[field]) });
  }
  if (path === 'appearance.tokens') return s.setAppearance({ ...s.appearance, tokens: { ...textMap(path, value) } });
  if (path === 'popups.enabled') return s.setPopups({ ...s.popups, enabled: bool(path, value) });
  if (path === 'popups.position') {
    const positions = ['top-left', 'top-center', 'top-right', 'bottom-left', 'bottom-center', 'bottom-right'];
    return s.setPopups({ ...s.popups, position: oneOf(path, value, positions) });
  }
  if (path === 'effects.hoverMagnify.enabled') return s.setEffects({ ...s.effects, hoverMagnify: { ...s.effects.hoverMagnify, enabled: bool(path, value) } });
  if (path === 'effects.hoverPeek.enabled') return s.setEffects({ ...s.effects, hoverPeek: { ...s.effects.hoverPeek, enabled: bool(path, value) } });
  if (path === 'effects.hoverMagnify.scale' || path === 'effects.hoverMagnify.neighbors') {
    const key = path.split('.')[2];
    return s.setEffects({ ...s.effects, hoverMagnify: { ...s.effects.hoverMagnify, [key]: num(path, value) } });
  }
  if (path === 'effects.hoverPeek.delayMs') return s.setEffects({ ...s.effects, hoverPeek: { ...s.effects.hoverPeek, delayMs: num(path, value) } });
  if (path === 'language') return s.setLanguage(text(path, value));
  if (path === 'mcp.enabled') return void (systemSettings.mcp.enabled = bool(path, value));
  if (path === 'mcp.port') return void (systemSettings.mcp.port = num(path, value));
  if (path === 'rendering') return void (systemSettings.rendering.mode = oneOf(path, value, ['auto', 'native', 'software']));
  if (path === 'settingsWindow') {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) fail(`fixture: ${q('settingsWindow')} must be an object`);
    const v = value as Record<string, unknown>;
    const pos = (k: string) => (v[k] === undefined || v[k] === null ? null : num(k, v[k]));
    return s.setSettingsWindow({ width: num('width', v.width), height: num('height', v.height), x: pos('x'), y: pos('y') });
  }
  if (head === 'plugins') {
    const parts = path.split('.');
    if (parts.length < 3) fail(`fixture: incomplete plugin config path ${q(path)}`);
    return s.patchPluginSetting(parts[1], parts[2], value);
  }
  fail(`no browser-dev fixture for config path ${q(path)}`);
}

export const configHandlers: Handlers = {
  ui_log: () => null,
  // The preview has no file dialog: a pin chooses a sample item, everything else cancels.
  choose_settings_file: (a) => (a.purpose === 'shortcutFile' ? '/home/preview/Documents/notes.txt' : a.purpose === 'shortcutFolder' ? '/home/preview/Projects' : null),
  update_config: (a) => {
    updateConfig(text('path', a.path), a.value);
    return null;
  },
  get_system_settings: () => structuredClone(systemSettings),
  get_autostart_status: () => ({ state: 'ready', registered: autostartRegistered }),
  set_autostart: (a) => {
    autostartRegistered = bool('enabled', a.enabled);
    return { state: 'ready', registered: autostartRegistered };
  },
  get_reservation_status: () => 'ready',
  request_reservation_access: () => 'ready',
  get_audio_settings: () => structuredClone(audio),
  legal_status: () => previewLegalStatus(),
  legal_accept: () => previewLegalAccept(),
  legal_decline: () => null,
};
