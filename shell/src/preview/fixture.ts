// Answers commands from sample data when the page runs in a plain browser. Effects that the
// desktop windows would learn from events are written into the store and the token applier.
import { shellStore } from '../store';
import type { Backend } from '../ipc/backend';
import type { ArgsOf, CommandName, ResultOf } from '../ipc/contract';
import type { PinnedShortcut, ShortcutEntry } from '../ipc/payloads';
import { applyAppearanceTokens, applyThemeTokens } from '../theme/applier';
import { bundledThemeDocuments, splitThemeDocument, type TokenMap } from '../theme/defaultTheme';
import { translate } from '../locale/locale';
import { themeSlug } from '../appearance/rules';
import { tileRegistry } from '../plugins/tileRegistry';
import { GOOGLE_FONTS, SAMPLE_APPS, SYSTEM_FONTS, legalSample, storeSample, type SampleEntry } from './samples';

type Args = Record<string, unknown>;
type Handlers = { [K in CommandName]?: (args: ArgsOf<K>) => ResultOf<K> };

interface Theme {
  tokens: TokenMap;
  settings: Record<string, unknown>;
  meta?: Record<string, unknown>;
}

const q = (name: string) => `"${name}"`;
const fail = (message: string): never => {
  throw new Error(message);
};

const bundled: Record<string, Theme> = Object.fromEntries(
  Object.entries(bundledThemeDocuments).map(([name, doc]) => [name, splitThemeDocument(doc)]),
);
const defaultTokens = () => ({ ...bundled.default.tokens });
const dropins = new Map<string, Theme>();
const fetchedFonts = new Set<string>();
let autostartRegistered = true;
const systemSettings = {
  updateChannel: 'app',
  languages: ['de', 'en'],
  mcp: { enabled: true, port: 7627 },
  rendering: { mode: 'auto', startupMode: 'auto', applied: 'native' },
};
const audio = { volume: 100, muted: false, notificationSounds: true, plugins: {} as Record<string, { volume: number; muted: boolean }> };
const store = storeSample();

function text(name: string, v: unknown): string {
  return typeof v === 'string' ? v : fail(`fixture: ${q(name)} must be a string`);
}
function bool(name: string, v: unknown): boolean {
  return typeof v === 'boolean' ? v : fail(`fixture: ${q(name)} must be a boolean`);
}
function num(name: string, v: unknown): number {
  return typeof v === 'number' ? v : fail(`fixture: ${q(name)} must be a number`);
}
function oneOf(name: string, v: unknown, allowed: string[]): string {
  return typeof v === 'string' && allowed.includes(v) ? v : fail(`fixture: ${q(name)} must be one of ${allowed.join(', ')}`);
}
function textList(name: string, v: unknown): string[] {
  return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : fail(`fixture: ${q(name)} must be an array of strings`);
}
function textMap(name: string, v: unknown): TokenMap {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) fail(`fixture: ${q(name)} must be an object of string values`);
  for (const [k, x] of Object.entries(v as object)) if (typeof x !== 'string') fail(`fixture: ${q(`${name}.${k}`)} must be a string`);
  return v as TokenMap;
}

const LAYOUT_ENUMS: Record<string, string[]> = {
  position: ['top', 'bottom'],
  variant: ['split', 'rows', 'solo'],
  primaryZone: ['shortcuts', 'plugins'],
  width: ['full', 'auto'],
  behavior: ['reserve', 'float', 'autohide'],
};
const APPEARANCE_ENUMS: Record<string, string[]> = {
  barChrome: ['card', 'flat'],
  tileChrome: ['card', 'flat'],
  shortcutAlign: ['left', 'center', 'right'],
  pluginAlign: ['left', 'center', 'right'],
  pluginAccent: ['theme', 'plugin'],
};

function findTheme(name: string): Theme | undefined {
  return bundled[name] ?? dropins.get(name);
}

function activateTheme(name: string): void {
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

const DEMO_TILES = [
  { id: 'clock', name: 'Clock' },
  { id: 'weather', name: 'Weather' },
  { id: 'gallery', name: 'Gallery' },
  { id: 'tabs', name: 'Crypto' },
].map((t) => ({ ...t, flyout: true }));

function setDeactivated(next: string[]): void {
  const s = shellStore.getState();
  const before = s.pluginsDeactivated;
  s.setPluginsDeactivated(next);
  let changed = false;
  for (const id of next.filter((x) => !before.includes(x))) {
    const removed = tileRegistry.removePlugin(id);
    if (removed.length > 0) {
      s.dropPluginUi(id, removed);
      changed = true;
    }
  }
  if (before.includes('demo') && !next.includes('demo')) {
    for (const tile of DEMO_TILES) {
      tileRegistry.register({ id: `plugin:demo:${tile.id}`, pluginId: 'demo', tile, meta: { name: tile.name } });
    }
    changed = true;
  }
  if (changed) s.bumpRegistryVersion();
}

function hostLabel(url: string, withPort: boolean): string | null {
  try {
    const u = new URL(url);
    return (withPort ? u.host : u.hostname).replace(/^www\./, '');
  } catch {
    return null;
  }
}

function rebuildPinned(value: unknown): void {
  if (!Array.isArray(value)) fail(`fixture: ${q('shortcuts.pinned')} must be an array`);
  const s = shellStore.getState();
  const previous = new Map(s.shortcuts.pinned.map((p) => [p.id, p]));
  const entries = (value as unknown[]).map((raw) => {
    if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) fail('fixture: pinned entries must be objects');
    const e = raw as Record<string, unknown>;
    const clean: ShortcutEntry = { id: text('entry.id', e.id) };
    for (const k of ['desktopId', 'path', 'url', 'label'] as const) {
      const v = e[k];
      if (typeof v === 'string') clean[k] = v;
    }
    if (e.special !== undefined) clean.special = oneOf('entry.special', e.special, ['computer', 'trash']);
    if (e.separator === true) clean.separator = true;
    return clean;
  });
  const pinned = entries.map((e): PinnedShortcut => {
    let label = '';
    if (!e.separator) {
      const desktop = typeof e.desktopId === 'string' ? e.desktopId.replace(/\.desktop$/, '') : '';
      label =
        (typeof e.label === 'string' && e.label !== '' ? e.label : null) ??
        (e.special ? translate(e.special === 'computer' ? 'settings.shortcuts.specialComputer' : 'settings.shortcuts.specialTrash') : null) ??
        (typeof e.url === 'string' ? hostLabel(e.url, false) : null) ??
        (desktop !== '' ? desktop.charAt(0).toUpperCase() + desktop.slice(1) : null) ??
        String(e.id);
    }
    return { id: e.id, label, icons: previous.get(e.id)?.icons ?? [], desktopId: e.desktopId, separator: e.separator === true };
  });
  s.setShortcuts({ ...s.shortcuts, pinned, entries });
}

function themePreview(theme: Theme) {
  const s = shellStore.getState();
  const layout: Record<string, unknown> = { ...s.layout };
  for (const field of ['position', 'variant', 'width', 'behavior', 'primaryZone']) {
    const p = `layout.${field}`;
    layout[field] = oneOf(p, p in theme.settings ? theme.settings[p] : layout[field], LAYOUT_ENUMS[field]);
  }
  for (const field of ['margin', 'maxWidth', 'dividerRatio']) {
    const p = `layout.${field}`;
    layout[field] = num(p, p in theme.settings ? theme.settings[p] : layout[field]);
  }
  const y = 'layout.yieldToFullscreen';
  layout.yieldToFullscreen = bool(y, y in theme.settings ? theme.settings[y] : layout.yieldToFullscreen);
  const appearance: Record<string, unknown> = { ...s.appearance };
  for (const field of Object.keys(APPEARANCE_ENUMS)) {
    const p = `appearance.${field}`;
    appearance[field] = oneOf(p, p in theme.settings ? theme.settings[p] : appearance[field], APPEARANCE_ENUMS[field]);
  }
  appearance.tokens = { ...defaultTokens(), ...theme.tokens };
  return { layout, appearance };
}

function pluginList() {
  const s = shellStore.getState();
  const status = (id: string) => (s.pluginsDeactivated.includes(id) ? 'deactivated' : 'running');
  const own = Object.entries(s.pluginSchemas).map(([id, schema]) => ({
    id, name: schema.name, description: null, settingsSchema: schema.settingsSchema ?? null,
    tiles: id === 'demo' ? DEMO_TILES : [], status: status(id), origin: 'base', version: '0.1.0',
    update: null, modified: false, blocked: null,
  }));
  const community = store.entries
    .map((x) => x.entry)
    .filter((e) => e.kind === 'plugin' && e.installed?.origin === 'store')
    .map((e) => ({
      id: e.id, name: e.name ?? e.id, description: typeof e.description === 'string' ? e.description : null,
      settingsSchema: null, tiles: [{ id: 'main', name: e.name ?? e.id }],
      status: status(e.id), origin: 'community', version: e.installed?.version ?? '', update: e.update?.toVersion ?? null,
      modified: e.installed?.modified ?? false, blocked: e.blocked?.reason ?? null,
    }));
  return [...own, ...community];
}

function themeList() {
  const state = shellStore.getState();
  const entry = (name: string, theme: Theme, source: string) => {
    const t = { ...defaultTokens(), ...theme.tokens };
    return {
      name,
      source,
      active: state.theme === name,
      colors: { accent: t['--pv-accent'] ?? '', accent2: t['--pv-accent-2'] ?? '', surface: t['--pv-bar-bg'] ?? '', text: t['--pv-text'] ?? '' },
      fonts: {
        sans: { family: t['--pv-font-sans'] ?? 'system-ui', source: t['--pv-font-sans-source'] ?? 'system' },
        mono: { family: t['--pv-font-mono'] ?? 'monospace', source: t['--pv-font-mono-source'] ?? 'system' },
      },
      preview: themePreview(theme),
      ...(theme.meta ? { meta: theme.meta } : {}),
    };
  };
  return [
    ...Object.entries(bundled).map(([n, t]) => entry(n, t, 'bundled')),
    ...[...dropins].map(([n, t]) => entry(n, t, 'dropin')),
  ];
}

function checkNewThemeName(name: string, overwrite: unknown): void {
  if (name in bundled) fail(`${q(name)} is a compiled-in theme and read-only`);
  if (overwrite !== true && dropins.has(name)) fail(`a theme named ${q(name)} already exists`);
}

function overview() {
  return { ...store.overview, entries: store.entries.map((e) => e.entry) };
}

function listing(kind: string, id: string): SampleEntry {
  return store.entries.find((e) => e.entry.kind === kind && e.entry.id === id) ?? fail(`no store listing ${kind}:${q(id)}`);
}

function install(kind: string, id: string, expected: string, confirmed: boolean) {
  const item = listing(kind, id);
  const e = item.entry;
  if (e.version !== expected) fail(`${q(id)} is listed as ${e.version}, not ${expected}; refresh the catalog and try again`);
  if (!e.installable) fail(`${q(id)} cannot be installed on this system (${(e.incompatible ?? []).join(', ')})`);
  if (e.installed?.origin === 'local') fail(`${q(id)} exists without an install receipt; remove the folder first`);
  if (e.installed?.modified && !confirmed) fail(`${q(id)} was modified locally; confirm to replace it (plivor keeps a backup)`);
  e.installed = { version: expected, commit: e.commit, origin: 'store', modified: false, deactivated: false, blocked: null };
  e.update = null;
  if (kind === 'plugin') {
    const name = e.name ?? id;
    tileRegistry.register({ id: `plugin:${id}:main`, pluginId: id, tile: { id: 'main', name }, meta: { name } });
    shellStore.getState().setPluginUi(`${id}/main/tile`, `<div class="pv-tile"><span data-lucide="package"></span>${name}</div>`);
    shellStore.getState().bumpRegistryVersion();
  } else {
    dropins.set(id, { tokens: { ...defaultTokens(), '--pv-accent': item.accent }, settings: {}, meta: { author: 'Community' } });
  }
  return overview();
}

function fontList(args: Args) {
  const source = args.source === undefined ? 'system' : args.source;
  if (source !== 'system' && source !== 'google') fail(`fixture: font source must be ${q('system')} or ${q('google')}`);
  const query = typeof args.query === 'string' ? args.query.trim().toLowerCase() : '';
  const limit = typeof args.limit === 'number' && Number.isFinite(args.limit) ? Math.min(100, Math.max(1, Math.floor(args.limit))) : 50;
  const list = source === 'system'
    ? SYSTEM_FONTS.map((f) => ({ ...f, id: `system:${f.family}`, source: 'system', cached: false }))
    : GOOGLE_FONTS.map((f) => ({ ...f, source: 'google', cached: fetchedFonts.has(f.id) }));
  return list
    .filter((f) => args.monospaced !== true || f.monospaced)
    .filter((f) => f.family.toLowerCase().includes(query))
    .slice(0, limit);
}

function pinShortcut(args: Args): null {
  const s = shellStore.getState();
  const t = Date.now();
  let pinned: PinnedShortcut;
  let entry: ShortcutEntry;
  if (args.separator === true) {
    pinned = { id: `dev-separator-${t}`, label: '', icons: [], separator: true };
    entry = { id: pinned.id, separator: true };
  } else if (args.url !== undefined) {
    const url = new URL(text('url', args.url));
    pinned = { id: `dev-web-${t}`, label: url.host.replace(/^www\./, ''), icons: [`https://${url.host}/apple-touch-icon.png`, `https://${url.host}/favicon.ico`] };
    entry = { id: pinned.id, url: url.href === args.url ? url.href : text('url', args.url) };
  } else {
    const id = text('desktopId', args.desktopId);
    const app = SAMPLE_APPS.find((a) => a.desktopId === id) ?? fail(`fixture: unknown desktopId ${q(id)}`);
    pinned = { id: `dev-pin-${t}`, label: app.name, icons: [], desktopId: id };
    entry = { id: pinned.id, desktopId: id };
  }
  s.setShortcuts({ ...s.shortcuts, pinned: [...s.shortcuts.pinned, pinned], entries: [...s.shortcuts.entries, entry] });
  return null;
}

const HANDLERS: Handlers = {
  ui_log: () => null,
  choose_settings_file: () => null,
  get_app_icon: () => null,
  list_apps: (a) => {
    const query = typeof a.query === 'string' ? a.query.toLowerCase() : '';
    return SAMPLE_APPS.filter((x) => query === '' || x.name.toLowerCase().includes(query) || x.comment.toLowerCase().includes(query));
  },
  list_themes: () => themeList(),
  save_custom_theme: (a) => {
    const name = text('name', a.name);
    checkNewThemeName(name, a.overwrite);
    const s = shellStore.getState();
    const settings: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(s.layout)) if (k !== 'monitor') settings[`layout.${k}`] = v;
    for (const [k, v] of Object.entries(s.appearance)) if (k !== 'tokens') settings[`appearance.${k}`] = v;
    const active = findTheme(s.theme);
    dropins.set(name, { tokens: { ...defaultTokens(), ...(active?.tokens ?? {}), ...s.appearance.tokens }, settings });
    activateTheme(name);
    return themeList();
  },
  delete_theme: (a) => {
    const name = text('name', a.name);
    if (shellStore.getState().theme === name) activateTheme('default');
    if (!dropins.delete(name)) fail(`no drop-in theme ${q(name)}`);
    const item = store.entries.find((e) => e.entry.kind === 'theme' && e.entry.id === name);
    if (item) Object.assign(item.entry, { installed: null, update: null });
    return themeList();
  },
  export_theme: (a) => {
    const name = text('name', a.name);
    if (!findTheme(name)) fail(`no theme ${q(name)}`);
    const dir = typeof a.directory === 'string' && a.directory.trim() !== '' ? a.directory.trim() : '~/.plivor/themes/export';
    return `${dir}/${name}.json`;
  },
  import_theme: (a) => {
    const path = text('path', a.path);
    if (!path.toLowerCase().endsWith('.json')) {
      fail('invalid theme document: the file contains no theme tokens and no settings block — not a theme document');
    }
    const file = path.split(/[\\/]/).pop() ?? '';
    const name = themeSlug(file.replace(/\.json$/i, '')) ?? fail(`theme name ${q(file)} must be non-empty and contain only [a-z0-9-]`);
    checkNewThemeName(name, a.overwrite);
    dropins.set(name, { tokens: { ...defaultTokens(), '--pv-accent': '#4db6ac' }, settings: {}, meta: { author: 'Fixture' } });
    return themeList();
  },
  get_theme_export_dir: () => ({ configured: '', effective: '~/.plivor/themes/export' }),
  font_list: fontList,
  ensure_google_font: (a) => {
    if (typeof a.id !== 'string') fail('fixture: font id must be a string');
    const font = GOOGLE_FONTS.find((f) => f.id === a.id) ?? fail(`fixture: unknown Google font ${q(String(a.id))}`);
    fetchedFonts.add(font.id);
    return { id: font.id, family: font.family, faces: [] };
  },
  get_runtime_status: () => ({ state: 'ready' }),
  retry_provisioning: () => null,
  check_update: () => ({ version: '0.2.0', notes: 'Sample release notes from the browser fixture.', date: '2026-08-29T08:00:00Z', installer: 'system' }),
  install_update: () => ({ path: '/tmp/plivor_0.2.0_amd64.deb', opened: true }),
  get_system_settings: () => structuredClone(systemSettings),
  get_autostart_status: () => ({ state: 'ready', registered: autostartRegistered }),
  set_autostart: (a) => {
    autostartRegistered = bool('enabled', a.enabled);
    return { state: 'ready', registered: autostartRegistered };
  },
  get_reservation_status: () => 'ready',
  request_reservation_access: () => 'ready',
  get_audio_settings: () => structuredClone(audio),
  legal_status: () => legalSample(),
  legal_accept: () => legalSample(),
  legal_decline: () => null,
  pin_shortcut: pinShortcut,
  pin_special_shortcut: (a) => {
    const special = oneOf('special', a.special, ['computer', 'trash']);
    const s = shellStore.getState();
    const id = `dev-special-${special}-${Date.now()}`;
    const label = translate(special === 'computer' ? 'settings.shortcuts.specialComputer' : 'settings.shortcuts.specialTrash');
    s.setShortcuts({ ...s.shortcuts, pinned: [...s.shortcuts.pinned, { id, label, icons: [] }], entries: [...s.shortcuts.entries, { id, special }] });
    return null;
  },
  unpin_shortcut: (a) => {
    const id = text('id', a.id);
    const s = shellStore.getState();
    s.setShortcuts({ ...s.shortcuts, pinned: s.shortcuts.pinned.filter((p) => p.id !== id), entries: s.shortcuts.entries.filter((p) => p.id !== id) });
    return null;
  },
  update_config: (a) => {
    updateConfig(text('path', a.path), a.value);
    return null;
  },
  get_plugins: () =>
    Object.entries(shellStore.getState().pluginSchemas).map(([pluginId, schema]) => ({
      pluginId,
      name: schema.name,
      settingsSchema: schema.settingsSchema,
      tiles: tileRegistry.list().filter((r) => r.pluginId === pluginId).map((r) => r.tile),
    })),
  list_plugins: () => pluginList(),
  remove_plugin: (a) => {
    const id = text('pluginId', a.pluginId);
    const s = shellStore.getState();
    const removed = tileRegistry.removePlugin(id);
    s.dropPluginUi(id, removed);
    s.setPluginSchema(id, null);
    s.setPluginsDeactivated(s.pluginsDeactivated.filter((x) => x !== id));
    s.bumpRegistryVersion();
    const item = store.entries.find((e) => e.entry.kind === 'plugin' && e.entry.id === id);
    if (item?.entry.installed) Object.assign(item.entry, { installed: null, update: null });
    return null;
  },
  store_theme_preview: (a) => {
    const name = text('name', a.name);
    const expected = text('expectedCommit', a.expectedCommit);
    const item = listing('theme', name);
    if (item.entry.commit !== expected) fail('listing changed; refresh the store');
    return themePreview({ tokens: { ...defaultTokens(), '--pv-accent': item.accent }, settings: {} });
  },
  store_overview: () => overview(),
  store_refresh: () => {
    store.overview.fetchedAt = Date.now();
    return overview();
  },
  store_detail: (a) => {
    const kind = oneOf('kind', a.kind, ['plugin', 'theme']);
    const item = listing(kind, text('id', a.id));
    return { entry: item.entry, readme: item.readme, readmeHtml: item.readmeHtml, releases: item.releases };
  },
  store_install_plugin: (a) => install('plugin', text('id', a.id), text('expectedVersion', a.expectedVersion), bool('confirmModified', a.confirmModified)),
  store_install_theme: (a) => install('theme', text('name', a.name), text('expectedVersion', a.expectedVersion), false),
  plugin_action: () => null,
  open_url: () => null,
  launch_shortcut: () => null,
};

/** Any command by name, as a page could send it; an unknown one fails like the host's. */
export function fixtureCall(command: string, args?: Args | null): unknown {
  const handler = (HANDLERS as Record<string, ((a: Args) => unknown) | undefined>)[command];
  if (!handler) fail(`no browser-dev fixture for command ${q(command)}`);
  return handler!(args ?? {});
}

/** The preview's answers behind the wrappers, typed by the contract. */
export const fixtureBackend: Backend = {
  invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) =>
    fixtureCall(command, args as Args) as ResultOf<K>,
};
