import type { BridgeEvent } from '../ipc/bridge';
import { listen, type PendingListen } from '../ipc/events';
import { invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { showNotice } from '../ipc/surface';
import { applyLanguage, type LocaleCatalog } from '../locale/locale';
import { applyThemeTokens } from '../theme/applier';
import { setTileAccentTokens, tileRegistry, type PluginTileDef } from '../plugins/tileRegistry';
import { countLiveBatch, countPluginUiItem, startMemoryProbe, suppressLiveStateUpdate } from '../boot/memoryProbe';
import { MAX_QUEUED_POPUPS, MAX_VISIBLE_POPUPS, shellStore, type RuntimeStatus } from './shellStore';
import type { WindowRole } from '../boot/role';

type Payload = Record<string, any>;

/** Holds handlers back until the snapshot has been applied, then replays them in arrival order. */
export class SnapshotGate {
  private pending: Array<() => void> | null = [];

  wrap<T>(handler: (payload: T) => void): (event: BridgeEvent<T>) => void {
    return (event) => {
      if (this.pending) this.pending.push(() => handler(event.payload));
      else handler(event.payload);
    };
  }

  open(): void {
    const held = this.pending ?? [];
    this.pending = null;
    for (const run of held) {
      try {
        run();
      } catch (e) {
        reportFailure(e);
      }
    }
  }
}

export interface PluginUiItem {
  pluginId: string;
  tileId: string;
  target: string;
  html: string;
  ttlMs?: number | null;
  instanceId?: string;
}

export function applyPluginUiItem(item: PluginUiItem, source: 'live' | 'snapshot', role: WindowRole): void {
  countPluginUiItem(item.html?.length ?? 0, source);
  if (source === 'live' && item.target !== 'popup' && suppressLiveStateUpdate()) return;
  const s = shellStore.getState();
  if (item.target === 'popup') {
    if (role !== 'notifications') return;
    const { visible, queued } = s.popupQueue;
    const full = visible.length + queued.length >= MAX_VISIBLE_POPUPS + MAX_QUEUED_POPUPS;
    s.enqueuePopup({ pluginId: item.pluginId, tileId: item.tileId, html: item.html, ttlMs: item.ttlMs, instanceId: item.instanceId });
    if (full && s.popups.enabled) {
      uiLog('warn', 'popup queue reached 50 items; the oldest waiting popup was discarded', { pluginId: item.pluginId });
    }
    return;
  }
  s.setPluginUi(`${item.pluginId}/${item.tileId}/${item.target}`, item.html);
}

export interface PluginRegistryEntry {
  pluginId: string;
  name: string;
  settingsSchema: unknown;
  iconDataUrl?: string;
  tiles: PluginTileDef[];
}

export function applyRegistryEntry(entry: PluginRegistryEntry): void {
  const s = shellStore.getState();
  s.setPluginSchema(entry.pluginId, { name: entry.name, settingsSchema: entry.settingsSchema });
  const tiles = entry.tiles ?? [];
  const removed = tileRegistry.removePlugin(entry.pluginId, tiles.map((t) => t.id));
  for (const id of removed) setTileAccentTokens(entry.pluginId, id, null);
  for (const tile of tiles) {
    setTileAccentTokens(entry.pluginId, tile.id, tile);
    tileRegistry.register({
      id: `plugin:${entry.pluginId}:${tile.id}`,
      pluginId: entry.pluginId,
      tile,
      meta: { name: tile.name },
      ...(entry.iconDataUrl ? { iconDataUrl: entry.iconDataUrl } : {}),
    });
  }
  if (removed.length > 0) {
    s.dropPluginUi(entry.pluginId, removed);
    const open = shellStore.getState().openFlyout;
    if (open && removed.some((id) => open === `plugin:${entry.pluginId}:${id}`)) s.closeFlyout();
  }
  s.bumpRegistryVersion();
}

/** Keeps at most one take_plugin_ui in flight and folds any number of rings into one follow-up. */
export function createDoorbell(take: () => Promise<PluginUiItem[]>, apply: (item: PluginUiItem) => void): () => void {
  let running = false;
  let again = false;
  const run = async () => {
    running = true;
    try {
      const items = await take();
      countLiveBatch();
      for (const item of items ?? []) apply(item);
    } catch (e) {
      reportFailure(e);
    } finally {
      running = false;
      if (again) {
        again = false;
        void run();
      }
    }
  };
  return () => {
    if (running) again = true;
    else void run();
  };
}

export function applySnapshot(snapshot: Payload, role: WindowRole): void {
  startMemoryProbe(snapshot.memoryProbe ?? null, role);
  applyLanguage(snapshot.locale as LocaleCatalog, snapshot.language);
  applyThemeTokens(snapshot.theme ?? {});
  const s = shellStore.getState();
  s.setLayout(snapshot.layout);
  s.setZOrder(snapshot.zOrder);
  s.setLanguage(snapshot.language);
  s.setAppearance(snapshot.appearance);
  s.setPopups(snapshot.popups);
  s.setSettingsWindow(snapshot.settingsWindow);
  s.setShortcuts(snapshot.shortcuts);
  s.setPluginsHidden(snapshot.pluginsHidden);
  s.setPluginsDeactivated(snapshot.pluginsDeactivated);
  s.setEffects(snapshot.effects);
  s.setPluginOrder(snapshot.pluginOrder);
  s.setTheme(snapshot.themeName);
  s.setPluginSettings(snapshot.plugins ?? {});
  s.setLegalRequired(!!snapshot.legalRequired);
  s.bumpLocaleVersion();
}

let shortcutRequest = 0;

function eventHandlers(role: WindowRole): Record<string, (p: Payload) => void> {
  const st = () => shellStore.getState();
  return {
    'locale-changed': (p) => {
      applyLanguage(p.locale, p.language);
      st().setLanguage(p.language);
      st().bumpLocaleVersion();
    },
    'layout-changed': (p) => st().setLayout(p.layout),
    'z-order-changed': (p) => st().setZOrder(p.zOrder),
    'legal-changed': (p) => st().setLegalRequired(!!p.required),
    'shortcuts-changed': () => {
      const mine = ++shortcutRequest;
      invokeCommand<any>('get_shortcuts').then((answer) => {
        if (mine === shortcutRequest) st().setShortcuts(answer);
      }, reportFailure);
    },
    'effects-changed': (p) => st().setEffects(p.effects),
    'appearance-changed': (p) => st().setAppearance(p.appearance),
    'popups-changed': (p) => st().setPopups(p.popups),
    'settings-window-changed': (p) => st().setSettingsWindow(p.settingsWindow),
    'plugins-hidden-changed': (p) => st().setPluginsHidden(p.disabled),
    'plugins-deactivated-changed': (p) => st().setPluginsDeactivated(p.deactivated),
    'theme-changed': (p) => {
      applyThemeTokens(p.theme ?? {});
      st().setTheme(p.themeName);
    },
    'plugin-order-changed': (p) => st().setPluginOrder(p.order),
    'plugin-added': (p) => applyRegistryEntry(p as PluginRegistryEntry),
    'plugin-removed': (p) => {
      const removed = tileRegistry.removePlugin(p.pluginId);
      st().dropPluginUi(p.pluginId, removed);
      st().setPluginSchema(p.pluginId, null);
      st().bumpRegistryVersion();
    },
    'plugin-status': (p) => st().setPluginStatus(p.pluginId, { status: p.status, error: p.error ?? null }),
    'runtime-status': (p) => {
      const status = p as RuntimeStatus;
      const key = status.state === 'failed' && !st().runtimeFailureNoticed ? 'settings.system.runtimeFailedNotice' : null;
      st().setRuntimeStatus(status);
      if (key) {
        st().markRuntimeFailureNoticed();
        if (role === 'bar') showNotice(key).catch(reportFailure);
      }
    },
  };
}

/**
 * Registers every listener, then asks for the state. Events that arrive before the snapshot is
 * applied run after it, in arrival order, whether the snapshot steps succeed or not.
 */
export async function subscribeAndSnapshot(role: WindowRole): Promise<PendingListen[]> {
  const gate = new SnapshotGate();
  const registrations: PendingListen[] = [];
  for (const [name, handler] of Object.entries(eventHandlers(role))) {
    registrations.push(listen<Payload>(name, gate.wrap(handler)));
  }
  if (role === 'bar') {
    const ring = createDoorbell(
      () => invokeCommand<PluginUiItem[]>('take_plugin_ui'),
      (item) => applyPluginUiItem(item, 'live', role),
    );
    registrations.push(listen('plugin-ui-bar', gate.wrap(() => ring())));
  }
  if (role === 'notifications') {
    const take = gate.wrap<PluginUiItem>((item) => applyPluginUiItem(item, 'live', role));
    registrations.push(
      listen<PluginUiItem>('plugin-ui', (event) => {
        if (event.payload?.target === 'popup') take(event);
      }),
    );
    registrations.push(
      listen<Payload>('surface-notice', gate.wrap((p) => shellStore.getState().flashNotice(p.key, p.ttlMs))),
    );
  }
  await Promise.all(registrations);
  try {
    const snapshot = await invokeCommand<Payload>('get_ui_state');
    applySnapshot(snapshot, role);
    const plugins = await invokeCommand<PluginRegistryEntry[]>('get_plugins');
    for (const entry of plugins ?? []) applyRegistryEntry(entry);
    if (role === 'bar') {
      const items = await invokeCommand<PluginUiItem[]>('get_plugin_ui');
      for (const item of items ?? []) applyPluginUiItem(item, 'snapshot', role);
    }
    shellStore.getState().setRuntimeStatus(await invokeCommand<RuntimeStatus>('get_runtime_status'));
  } finally {
    gate.open();
  }
  return registrations;
}
