// The one declaration of what crosses between a window and the host: every command the front
// end calls or the browser preview answers, with its arguments and result; the host's own
// operations; every event with its payload; and the object the host injects. The wrappers, the
// store and the preview are typed from it, and a test checks its names against the host's grant.
import type {
  AppInfo,
  AudioSettings,
  AutostartStatus,
  BarReply,
  DragDropEvent,
  EffectsConfig,
  FontInfo,
  InstallOutcome,
  JsonObject,
  LayoutConfig,
  AppearanceConfig,
  LegalStatus,
  LoadedFont,
  LocaleCatalog,
  ManagedPopup,
  NotificationMeasure,
  PluginListEntry,
  PluginRegistryEntry,
  PluginStatus,
  PluginUiItem,
  PopupReportState,
  PopupsConfig,
  RuntimeStatus,
  SettingsWindowConfig,
  ShortcutView,
  StoreDetail,
  StoreOverview,
  SurfaceContext,
  SurfaceMeasure,
  SystemSettings,
  SaveThemeCopyResult,
  ThemeExportDir,
  ThemeInfo,
  TokenMap,
  Trigger,
  UiCommand,
  UiStateSnapshot,
  UpdateActionRequest,
  UpdateOffer,
  UpdateProgress,
  UpdateSnapshot,
} from './payloads';

/** The role a window's page plays, from the host's window label; `browser` is the preview. */
export type WindowRole = 'bar' | 'overlay' | 'settings' | 'notifications' | 'browser';

type NoArgs = Record<string, never>;
interface Command<A, R> {
  args: A;
  result: R;
}

export interface Commands {
  // boot and state
  get_surface_context: Command<NoArgs, SurfaceContext>;
  get_ui_state: Command<NoArgs, UiStateSnapshot>;
  get_plugins: Command<NoArgs, PluginRegistryEntry[]>;
  get_plugin_ui: Command<NoArgs, PluginUiItem[]>;
  take_plugin_ui: Command<NoArgs, PluginUiItem[]>;
  get_managed_popups: Command<NoArgs, ManagedPopup[]>;
  popup_event_report: Command<{ instanceId: number; state: PopupReportState }, null>;
  get_runtime_status: Command<NoArgs, RuntimeStatus>;
  get_shortcuts: Command<NoArgs, ShortcutView>;
  surface_ready: Command<{ devicePixelRatio: number }, null>;
  focus_bar: Command<NoArgs, null>;
  ui_log: Command<{ level: 'error' | 'warn' | 'info' | 'debug'; message: string; fields: JsonObject | null; pluginId: string | null }, null>;
  bar_reply: Command<{ reply: BarReply }, null>;
  // surfaces
  open_settings: Command<{ group: string }, null>;
  close_settings: Command<NoArgs, null>;
  toggle_settings: Command<NoArgs, null>;
  close_surface: Command<NoArgs, null>;
  show_notice: Command<{ key: string; ttlMs: number }, null>;
  set_bar_revealed: Command<{ revealed: boolean; durationMs: number; visibleHeight: number }, null>;
  set_input_shape: Command<{ rects: Trigger[]; painted?: Trigger[]; fill?: string; mark?: Trigger; markColor?: string }, null>;
  set_bar_geometry: Command<{ position: 'top' | 'bottom'; rect: Trigger; extent: Trigger; surface: { width: number; height: number } }, null>;
  set_notification_measure: Command<{ measure: NotificationMeasure }, null>;
  stage_notification_update: Command<NoArgs, null>;
  finalize_overlay_clear: Command<NoArgs, null>;
  open_flyout: Command<{ tileId: string; mode: 'peek' | 'pinned'; trigger: Trigger }, null>;
  move_flyout: Command<{ tileId: string; trigger: Trigger }, null>;
  close_flyout: Command<{ generation?: number }, null>;
  pin_flyout: Command<{ generation: number; replaceContent: boolean }, null>;
  measure_flyout: Command<{ measure: SurfaceMeasure }, null>;
  set_overlay_pointer: Command<{ inside: boolean }, null>;
  open_context_menu: Command<{ items: unknown[]; anchor: { x: number; y: number }; keepFlyout: boolean }, null>;
  measure_context_menu: Command<{ measure: SurfaceMeasure }, null>;
  close_context_menu: Command<{ generation?: number }, null>;
  open_tooltip: Command<{ text: string; trigger: Trigger }, null>;
  measure_tooltip: Command<{ measure: SurfaceMeasure }, null>;
  close_tooltip: Command<{ generation?: number }, null>;
  // updates
  get_system_settings: Command<NoArgs, SystemSettings>;
  check_update: Command<NoArgs, UpdateOffer | null>;
  install_update: Command<{ expectedVersion: string }, { path: string; opened: boolean }>;
  // store
  store_overview: Command<NoArgs, StoreOverview>;
  store_refresh: Command<NoArgs, StoreOverview>;
  store_install_plugin: Command<{ id: string; expectedVersion: string; confirmModified: boolean }, StoreOverview>;
  store_install_theme: Command<{ name: string; expectedVersion: string }, StoreOverview>;
  store_detail: Command<{ kind: string; id: string }, StoreDetail>;
  store_theme_preview: Command<{ name: string; expectedCommit: string }, { layout: JsonObject; appearance: JsonObject }>;
  // shortcuts
  pin_shortcut: Command<{ path?: string; url?: string; desktopId?: string; separator?: boolean }, null>;
  pin_special_shortcut: Command<{ special: string }, null>;
  unpin_shortcut: Command<{ id: string }, null>;
  launch_shortcut: Command<{ id: string }, null>;
  list_apps: Command<{ query?: string }, AppInfo[]>;
  get_app_icon: Command<{ desktopId?: string; path?: string }, string | null>;
  open_url: Command<{ url: string }, null>;
  // themes and fonts
  list_themes: Command<NoArgs, ThemeInfo[]>;
  save_custom_theme: Command<{ name: string; overwrite: boolean }, ThemeInfo[]>;
  save_theme_copy: Command<{ name: string; overwrite: boolean; path: string }, SaveThemeCopyResult>;
  delete_theme: Command<{ name: string }, ThemeInfo[]>;
  export_theme: Command<{ name: string; directory?: string | null }, string>;
  import_theme: Command<{ path: string; overwrite: boolean }, ThemeInfo[]>;
  theme_file_document: Command<{ name: string }, string>;
  write_theme_copy: Command<{ path: string; document: string }, null>;
  get_theme_export_dir: Command<NoArgs, ThemeExportDir>;
  font_list: Command<{ source?: string; query?: string; limit?: number; monospaced?: boolean }, FontInfo[]>;
  ensure_google_font: Command<{ id: string }, LoadedFont>;
  // settings
  update_config: Command<{ path: string; value: unknown }, null>;
  choose_settings_file: Command<{ purpose: string; suggested?: string }, string | null>;
  retry_provisioning: Command<NoArgs, null>;
  get_autostart_status: Command<NoArgs, AutostartStatus>;
  set_autostart: Command<{ enabled: boolean }, AutostartStatus>;
  get_reservation_status: Command<NoArgs, string>;
  request_reservation_access: Command<NoArgs, string>;
  get_audio_settings: Command<NoArgs, AudioSettings>;
  legal_status: Command<NoArgs, LegalStatus>;
  legal_accept: Command<NoArgs, LegalStatus>;
  legal_decline: Command<NoArgs, null>;
  list_plugins: Command<NoArgs, PluginListEntry[]>;
  remove_plugin: Command<{ pluginId: string }, null>;
  plugin_action: Command<{ pluginId: string; tileId: string; action: string; value?: unknown; popupInstanceId?: number | string }, null>;
  get_monitor_state: Command<NoArgs, MonitorState>;
  inspect_plugin_zip: Command<{ path: string }, PluginZipInspection>;
  install_plugin_zip: Command<{ path: string; archiveSha256: string; previousDigest?: string | null }, InstallOutcome>;
}

export interface MonitorInfo {
  id: string;
  label: string;
  width: number;
  height: number;
  scaleFactor: number;
  primary: boolean;
}

export interface MonitorState {
  monitors: MonitorInfo[];
  effectiveId: string;
  preferredConnected: boolean;
}

export interface PluginZipInspection {
  id: string;
  name: string;
  version: string;
  archiveSha256: string;
  previousDigest: string | null;
  previousVersion: string | null;
  previousOrigin: string | null;
}

export type ResizeDirection = 'North' | 'South' | 'East' | 'West' | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';

/** The host's own operations, under their grant keys. */
export interface HostOperations {
  'plugin:app|version': Command<NoArgs, string>;
  'plugin:event|listen': Command<{ event: string }, null>;
  'plugin:event|unlisten': Command<{ event: string }, null>;
  'plugin:event|emit': Command<{ event: string; payload: unknown }, null>;
  'plugin:event|emit_to': Command<{ target: string; event: string; payload: unknown }, null>;
  'plugin:window|set_size': Command<{ width: number; height: number }, null>;
  'plugin:window|start_dragging': Command<{ button?: number }, null>;
  'plugin:window|start_resize_dragging': Command<{ direction: ResizeDirection; button?: number }, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
/** The argument list of a call: optional when every argument is. */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export interface Events {
  'surface-context-changed': unknown;
  'monitors-changed': null;
  'settings-open-changed': boolean;
  'surface-settings': { group: string };
  'flyout-pinned': FlyoutRequest;
  'flyout-closed': FlyoutRequest;
  'surface-flyout': FlyoutRequest & { content?: { hover: string | null; flyout: string | null } };
  'flyout-pin-requested': number;
  'overlay-placement': {
    generation: number; direction: 'up' | 'down'; pointerX: number | null; x: number | null; y: number | null;
    /** The height the flyout may take beside the bar; taller content scrolls inside. */
    maxHeight?: number | null;
  };
  'surface-menu': { generation: number; items: unknown };
  'menu-placement': { generation: number; anchorX: number | null; anchorY: number | null };
  'menu-closed': null;
  'surface-tooltip': { generation: number; text: string };
  'tooltip-placement': { generation: number; side: 'top' | 'bottom'; x: number | null; y: number | null };
  'tooltip-closed': null;
  'notification-placement': { popup: { x: number | null; y: number | null } | null; notice: { x: number | null; y: number | null } | null };
  'overlay-pointer': unknown;
  'pointer-entered-input-region': [number, number];
  'bar-pointer-sample': [number, number] | null;
  'pointer-left-input-region': unknown;
  'update-progress': UpdateProgress;
  'store-changed': unknown;
  'store-progress': unknown;
  'locale-changed': { locale: LocaleCatalog; language: string };
  'layout-changed': { layout: LayoutConfig };
  'z-order-changed': { zOrder: string };
  'legal-changed': { required: boolean };
  'shortcuts-changed': unknown;
  'effects-changed': { effects: EffectsConfig };
  'appearance-changed': { appearance: AppearanceConfig };
  'popups-changed': { popups: PopupsConfig };
  'settings-window-changed': { settingsWindow: SettingsWindowConfig };
  'plugins-hidden-changed': { disabled: string[] };
  'plugins-deactivated-changed': { deactivated: string[] };
  'theme-changed': { theme: TokenMap; themeName: string };
  'plugin-order-changed': { order: string[] };
  /** The new audio section itself, not wrapped. */
  'audio-settings-changed': AudioSettings;
  'autostart-changed': AutostartStatus;
  'plugin-added': PluginRegistryEntry;
  'plugin-removed': { pluginId: string };
  'plugin-status': { pluginId: string; status: PluginStatus; error: string | null };
  'runtime-status': RuntimeStatus;
  'plugin-ui-bar': { items?: PluginUiItem[] } | null;
  'plugin-ui-overlay': { generation: number };
  'plugin-ui': PluginUiItem;
  'managed-popups-changed': null;
  'surface-notice': { key: string; ttlMs?: number };
  'bar-capture': { id: number; target: string };
  'bar-capture-release': number;
  'bar-ui-command': UiCommand;
  'app-update-action': UpdateActionRequest;
  'app-update-snapshot': unknown;
  'app-update-settings': UpdateSnapshot;
  'app-update-notifications': UpdateSnapshot;
  /** Delivered by the host itself, to the window under the drag. */
  'plivor://drag-drop': DragDropEvent;
}

export type EventName = keyof Events;

/** One open flyout as the back end names it. */
export interface FlyoutRequest {
  generation: number;
  tileId: string;
  mode: 'peek' | 'pinned';
  preserveContent: boolean;
}

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void | Promise<unknown>;

/**
 * What the host injects into the top frame of each window's own page. It is handed out once:
 * the first read of `window.__PLIVOR__` takes it and the global disappears.
 */
export interface NativeBridge {
  readonly label: string;
  /** Font family names this machine cannot draw, as the host judged them; they may be left out of font lists. */
  readonly unavailableFonts?: readonly string[];
  /** Resolves with the command's JSON result; rejects with the error text, a string. */
  invoke(command: string, args: object): Promise<unknown>;
  /**
   * Without a target the handler hears events sent to every window and those sent to this one;
   * with this window's label as target, only those sent to this window.
   */
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void, target?: string): Promise<Unlisten>;
  /** Without a target the event goes to every window, else to that window only. */
  emit(event: string, payload: unknown, target?: string): Promise<unknown>;
  /** File drags from other programs over this window's web view. */
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten>;
  /** The URL under which the page may load a file of the asset scope. */
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __PLIVOR__?: NativeBridge;
  }
}

/** Every command name, for the walk against the host's grant (the type check keeps it whole). */
export const commandNames = [
  'get_surface_context', 'get_ui_state', 'get_plugins', 'get_plugin_ui', 'take_plugin_ui', 'get_managed_popups',
  'popup_event_report', 'get_runtime_status',
  'get_shortcuts', 'surface_ready', 'focus_bar', 'ui_log', 'bar_reply', 'open_settings', 'close_settings',
  'toggle_settings', 'close_surface', 'show_notice', 'set_bar_revealed', 'set_input_shape', 'set_bar_geometry',
  'set_notification_measure',
  'stage_notification_update', 'finalize_overlay_clear', 'open_flyout', 'move_flyout', 'close_flyout', 'pin_flyout',
  'measure_flyout', 'set_overlay_pointer', 'open_context_menu', 'measure_context_menu', 'close_context_menu',
  'open_tooltip', 'measure_tooltip', 'close_tooltip', 'get_system_settings', 'check_update', 'install_update',
  'store_overview', 'store_refresh', 'store_install_plugin', 'store_install_theme', 'store_detail',
  'store_theme_preview', 'pin_shortcut', 'pin_special_shortcut', 'unpin_shortcut', 'launch_shortcut', 'list_apps',
  'get_app_icon', 'open_url', 'list_themes', 'save_custom_theme', 'save_theme_copy', 'delete_theme', 'export_theme',
  'import_theme', 'theme_file_document', 'write_theme_copy', 'get_theme_export_dir', 'font_list', 'ensure_google_font',
  'update_config', 'choose_settings_file',
  'retry_provisioning', 'get_autostart_status', 'set_autostart', 'get_reservation_status',
  'request_reservation_access', 'get_audio_settings', 'legal_status', 'legal_accept', 'legal_decline',
  'list_plugins', 'remove_plugin', 'plugin_action', 'get_monitor_state', 'inspect_plugin_zip', 'install_plugin_zip',
] as const satisfies readonly CommandName[];

export const hostOperationNames = [
  'plugin:app|version',
  'plugin:event|listen', 'plugin:event|unlisten', 'plugin:event|emit', 'plugin:event|emit_to',
  'plugin:window|set_size', 'plugin:window|start_dragging', 'plugin:window|start_resize_dragging',
] as const satisfies readonly (keyof HostOperations)[];

/** Each command's argument keys, an optional one ending in `?`, for the walk against the host's table. */
export const commandArgs = {
  get_surface_context: [], get_ui_state: [], get_plugins: [], get_plugin_ui: [], take_plugin_ui: [],
  get_managed_popups: [], popup_event_report: ['instanceId', 'state'], get_runtime_status: [], get_shortcuts: [],
  surface_ready: ['devicePixelRatio'], focus_bar: [], ui_log: ['level', 'message', 'fields', 'pluginId'],
  bar_reply: ['reply'], open_settings: ['group'], close_settings: [], toggle_settings: [], close_surface: [],
  show_notice: ['key', 'ttlMs'], set_bar_revealed: ['revealed', 'durationMs', 'visibleHeight'], set_input_shape: ['rects', 'painted?', 'fill?', 'mark?', 'markColor?'],
  set_bar_geometry: ['position', 'rect', 'extent', 'surface'], set_notification_measure: ['measure'], stage_notification_update: [],
  finalize_overlay_clear: [], open_flyout: ['tileId', 'mode', 'trigger'], move_flyout: ['tileId', 'trigger'],
  close_flyout: ['generation?'],
  pin_flyout: ['generation', 'replaceContent'], measure_flyout: ['measure'], set_overlay_pointer: ['inside'],
  open_context_menu: ['items', 'anchor', 'keepFlyout'], measure_context_menu: ['measure'], close_context_menu: ['generation?'],
  open_tooltip: ['text', 'trigger'], measure_tooltip: ['measure'], close_tooltip: ['generation?'], get_system_settings: [],
  check_update: [], install_update: ['expectedVersion'], store_overview: [], store_refresh: [],
  store_install_plugin: ['id', 'expectedVersion', 'confirmModified'], store_install_theme: ['name', 'expectedVersion'],
  store_detail: ['kind', 'id'], store_theme_preview: ['name', 'expectedCommit'],
  pin_shortcut: ['path?', 'url?', 'desktopId?', 'separator?'], pin_special_shortcut: ['special'], unpin_shortcut: ['id'],
  launch_shortcut: ['id'], list_apps: ['query?'], get_app_icon: ['desktopId?', 'path?'], open_url: ['url'], list_themes: [],
  save_custom_theme: ['name', 'overwrite'], delete_theme: ['name'], export_theme: ['name', 'directory?'],
  import_theme: ['path', 'overwrite'], save_theme_copy: ['name', 'overwrite', 'path'], theme_file_document: ['name'],
  write_theme_copy: ['path', 'document'], get_theme_export_dir: [], font_list: ['source?', 'query?', 'limit?', 'monospaced?'],
  ensure_google_font: ['id'], update_config: ['path', 'value'], choose_settings_file: ['purpose', 'suggested?'],
  retry_provisioning: [], get_autostart_status: [], set_autostart: ['enabled'], get_reservation_status: [],
  request_reservation_access: [], get_audio_settings: [], legal_status: [], legal_accept: [], legal_decline: [],
  list_plugins: [], remove_plugin: ['pluginId'], plugin_action: ['pluginId', 'tileId', 'action', 'value?', 'popupInstanceId?'],
  get_monitor_state: [], inspect_plugin_zip: ['path'], install_plugin_zip: ['path', 'archiveSha256', 'previousDigest?'],
} as const;

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type ArgKeys<A> = string extends keyof A ? never : Extract<keyof A, string>;
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
type OptionalKeys<A> = { [P in ArgKeys<A>]-?: {} extends Pick<A, P> ? P : never }[ArgKeys<A>];
type SpelledArgs<A> = Exclude<ArgKeys<A>, OptionalKeys<A>> | `${OptionalKeys<A>}?`;
type ArgsAreWhole = { [K in CommandName]: Same<(typeof commandArgs)[K][number], SpelledArgs<ArgsOf<K>>> }[CommandName];
// A name added to a map but not to its list (or the other way round), or an argument key or its
// optional mark that differs from the command's argument type, fails the type check here.
export const contractIsWhole: Same<(typeof commandNames)[number], CommandName> &
  Same<(typeof hostOperationNames)[number], keyof HostOperations> &
  Same<keyof typeof commandArgs, CommandName> &
  Same<ArgsAreWhole, true> = true;
