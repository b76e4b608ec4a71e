// The data that crosses the bridge, as the back end writes it. Free-form parts (plugin
// settings, JSON schemas, store listings' extra fields) are `unknown` and read with checks.

export type JsonObject = Record<string, unknown>;
export type TokenMap = Record<string, string>;
export type LocaleCatalog = Record<string, string>;
export type WindowLabel = 'bar' | 'overlay' | 'settings' | 'notifications';

// ---- configuration sections (mirrors of the back end's) ----

export interface LayoutConfig {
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

export interface AppearanceConfig {
  barChrome: string;
  tileChrome: string;
  shortcutAlign: string;
  pluginAlign: string;
  pluginAccent: string;
  tokens: TokenMap;
}

export interface EffectsConfig {
  hoverMagnify: { enabled: boolean; scale: number; neighbors: number };
  hoverPeek: { enabled: boolean; delayMs: number };
}

export interface PopupsConfig {
  enabled: boolean;
  position: string;
}

export interface SettingsWindowConfig {
  width: number;
  height: number;
  x: number | null;
  y: number | null;
}

export interface PinnedShortcut {
  id: string;
  label: string;
  icons: unknown[];
  desktopId?: string;
  separator?: boolean;
  special?: string;
}

export interface ShortcutEntry {
  id: string;
  desktopId?: string;
  path?: string;
  url?: string;
  label?: string;
  special?: string;
  separator?: boolean;
}

/** The shortcut view, as `get_shortcuts` answers it. */
export interface ShortcutView {
  pinned: PinnedShortcut[];
  labels: string;
  iconSize: number;
  labelSize: number;
  entries: ShortcutEntry[];
}

// ---- window state ----

export interface SurfaceContext {
  role: string;
  workAreaWidth: number;
  workAreaHeight: number;
  settingsOpen: boolean;
  /** A compositing manager blends the windows: what a translucent surface lets through is the desktop. */
  composited?: boolean;
}

export type MemoryProbeMode = 'observe' | 'no-events' | 'no-state' | 'no-dom' | 'no-clocks';

/** The answer of `get_ui_state`. */
export interface UiStateSnapshot {
  memoryProbe: MemoryProbeMode | null;
  dataRoot?: string;
  embedRoot?: string;
  locale: LocaleCatalog;
  language: string;
  theme: TokenMap;
  themeName: string;
  layout: LayoutConfig;
  zOrder: string;
  appearance: AppearanceConfig;
  popups: PopupsConfig;
  settingsWindow: SettingsWindowConfig;
  shortcuts: ShortcutView;
  pluginsHidden: string[];
  pluginsDeactivated: string[];
  effects: EffectsConfig;
  pluginOrder: string[];
  plugins: Record<string, unknown>;
  legalRequired: boolean;
}

// ---- plugins ----

export interface PluginTileDef {
  id: string;
  name: string;
  accent?: string;
  accent2?: string;
  accentFg?: string;
  [key: string]: unknown;
}

export interface PluginRegistryEntry {
  pluginId: string;
  name: string;
  settingsSchema: unknown;
  iconDataUrl?: string;
  tiles: PluginTileDef[];
  /** In `get_plugins`: the status as it stood when asked (events carry the later ones). */
  status?: PluginStatus;
  error?: string | null;
}

export interface PluginUiItem {
  pluginId: string;
  tileId: string;
  target: string;
  html: string;
  ttlMs?: number | null;
  instanceId?: number;
  /** Items handed to the overlay: the generation of the flyout they belong to. */
  generation?: number;
  /** Items handed to the bar: the host's count of its hand-outs, so a late one is told from a newer one. */
  seq?: number;
}

/** One popup the desktop services keep, as `get_managed_popups` lists it. */
export interface ManagedPopup {
  instanceId: number;
  generation: number;
  pluginId: string;
  tileId: string;
  popupId: string;
  html: string;
  ttlMs: number | null;
  sound: { root: string; path: string } | null;
}

/** What the notifications window did with a managed popup. */
export type PopupReportState = 'shown' | 'dismissed' | 'expired' | 'dropped';

export type PluginStatus = 'starting' | 'running' | 'failed' | 'stopped' | 'deactivated';

export interface PluginListEntry {
  id: string;
  name: string;
  description: string | null;
  settingsSchema: unknown;
  tiles: PluginTileDef[];
  status: string;
  origin: string;
  version: string;
  update: string | null;
  modified: boolean;
  blocked: string | null;
  error?: string | null;
}

export type RuntimeStatus =
  | { state: 'absent' }
  | { state: 'installing'; detail?: string | null }
  | { state: 'ready' }
  | { state: 'failed'; message: string; kind: string };

// ---- updates ----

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

export type UpdateChannel = 'app' | 'store';

export interface UpdateActionRequest {
  action: 'check' | 'details' | 'dismiss' | 'install' | string;
  version?: unknown;
}

export interface UpdateSnapshot {
  revision: number;
  updateChannel: UpdateChannel | null;
  updateStatus: UpdateStatus;
  updateOffer: UpdateOffer | null;
  dismissedUpdateVersion: string | null;
}

export interface UpdateProgress {
  received: number;
  total: number | null;
  finished: boolean;
}

// ---- the store (catalog of plugins and themes) ----

export interface StoreEntry {
  kind: string;
  id: string;
  name?: string;
  version?: string;
  commit?: string;
  installed?: { origin: string; version: string; modified: boolean; [key: string]: unknown } | null;
  update?: { fromVersion: string; toVersion: string; contentChanged: boolean } | null;
  blocked?: { reason: string; [key: string]: unknown } | null;
  installable?: boolean;
  incompatible?: string[];
  [key: string]: unknown;
}

/** What an install from a local ZIP produced; `settled` false means the plugin is still starting. */
export interface InstallOutcome {
  id: string;
  version: string;
  replacedVersion: string | null;
  status: string;
  error: string | null;
  settled: boolean;
  backup: string | null;
}

export interface StoreOverview {
  catalogState: string;
  generatedAt: string | null;
  fetchedAt: number | null;
  lastError: string | null;
  appVersion: string;
  hostOs: string | null;
  entries: StoreEntry[];
  pending: unknown;
  /** Why the catalog is not fresh, as far as the back end knows; null while it is. */
  catalogProblem?: CatalogProblem | null;
}

export type CatalogProblem = 'notConfigured' | 'offline' | 'signature' | 'notChecked' | 'other';

export interface StoreDetail {
  entry: StoreEntry;
  readme: string | null;
  readmeHtml: string | null;
  releases: Array<{ version: string; tag: string; commit: string; publishedAt: string }>;
}

// ---- themes and fonts ----

export interface ThemeInfo {
  name: string;
  source: string;
  active: boolean;
  colors: { accent: string; accent2?: string; surface: string; text?: string };
  fonts?: { sans: { family: string; source: string }; mono: { family: string; source: string } };
  preview?: { layout: JsonObject; appearance: JsonObject };
  meta?: { name?: string; [key: string]: unknown };
  /** Why a drop-in's file cannot be used; absent for a working theme. */
  problem?: string;
}

export interface FontFaceInfo {
  family: string;
  path: string;
  style: string;
  weight: string;
  unicodeRange?: string;
}

export interface LoadedFont {
  id: string;
  family: string;
  faces: FontFaceInfo[];
}

export interface FontInfo {
  id: string;
  family: string;
  category: string;
  monospaced: boolean;
  source: string;
  cached: boolean;
}

// ---- settings pages ----

/** `get_theme_export_dir`: the setting as stored and either the folder it gives or why it gives none. */
export interface ThemeExportDir {
  configured: string;
  effective: string | null;
  error: string | null;
}

/** `save_theme_copy`: the theme is saved and active; `fileError` tells a copy that could not be written. */
export interface SaveThemeCopyResult {
  themes: ThemeInfo[];
  document: string;
  path: string;
  fileError: string | null;
}

export interface SystemSettings {
  updateChannel: UpdateChannel | string;
  languages: string[];
  mcp: { enabled: boolean; port: number; serving: boolean };
  updatedFrom?: string | null;
  rendering: { mode: string; startupMode: string; applied: string };
}

export type AutostartStatus =
  | { state: 'ready'; registered: boolean }
  | { state: 'failed'; registered: boolean; message?: string }
  | { state: string; [key: string]: unknown };

export interface AudioSettings {
  volume: number;
  muted: boolean;
  notificationSounds: boolean;
  plugins: Record<string, { volume: number; muted: boolean }>;
}

export interface LegalDocument {
  title: string;
  updated: string | null;
  html: string;
}

export interface LegalStatus {
  required: boolean;
  termsVersion: string;
  privacyVersion: string;
  acceptedAt: number | null;
  terms: LegalDocument;
  privacy: LegalDocument;
  license: LegalDocument;
}

export interface AppInfo {
  desktopId: string;
  name: string;
  comment: string;
}

// ---- surfaces ----

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Trigger {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface SurfaceMeasure {
  width?: number;
  height?: number;
  generation?: number;
  [key: string]: unknown;
}

export interface NotificationMeasure {
  popup?: SurfaceMeasure | null;
  notice?: SurfaceMeasure | null;
  [key: string]: unknown;
}

export interface BarReply {
  id: number;
  error?: string;
  rect?: { x: number; y: number; w: number; h: number };
  expanded?: boolean;
  clipped?: boolean;
  targets: string[];
}

export interface UiCommand {
  id: number;
  action: string;
  tileId?: string | null;
  group?: string | null;
}

/** A file drag over the window's web view, positions in physical pixels. */
export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  position?: { x: number; y: number };
  paths?: string[];
}
