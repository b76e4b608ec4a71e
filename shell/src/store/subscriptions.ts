import type { BridgeEvent, EventName, Events } from '../ipc/contract';
import { listen, type PendingListen } from '../ipc/events';
import { invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { showNotice } from '../ipc/surface';
import type { PluginRegistryEntry, PluginUiItem, UiStateSnapshot } from '../ipc/payloads';
import { applyLanguage } from '../locale/locale';
import { applyThemeTokens } from '../theme/applier';
import { forgetTileAccents, registerTileAccents, tileRegistry } from '../plugins/tileRegistry';
import { setEmbedRoot, setPluginDataRoot } from '../plugins/pluginRoots';
import { forgetPluginRefusals } from '../plugins/diagnostics';
import { countLiveBatch, countPluginUiItem, startMemoryProbe, suppressLiveStateUpdate } from '../diagnostics/memoryProbe';
import { shellStore } from './index';
import { popupsSelectors } from './popups/slice';
import { pluginUiKey } from './plugins/slice';
import { runtimeReducers } from './runtime/slice';
import { storeEventReducers, type StoreEventName } from './events';
import type { WindowRole } from '../ipc/contract';

export type { PluginRegistryEntry, PluginUiItem } from '../ipc/payloads';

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

export function applyPluginUiItem(item: PluginUiItem, source: 'live' | 'snapshot', role: WindowRole): void {
  countPluginUiItem(item.html?.length ?? 0, source);
  if (source === 'live' && item.target !== 'popup' && suppressLiveStateUpdate()) return;
  const s = shellStore.getState();
  if (item.target === 'popup') {
    if (role !== 'notifications') return;
    const full = popupsSelectors.isFull(s);
    s.enqueuePopup({ pluginId: item.pluginId, tileId: item.tileId, html: item.html, ttlMs: item.ttlMs, instanceId: item.instanceId });
    if (full && s.popups.enabled) {
      uiLog('warn', 'popup queue reached 50 items; the oldest waiting popup was discarded', { pluginId: item.pluginId });
    }
    return;
  }
  s.setPluginUi(pluginUiKey(item.pluginId, item.tileId, item.target), item.html);
}

export function applyRegistryEntry(entry: PluginRegistryEntry): void {
  const s = shellStore.getState();
  s.setPluginSchema(entry.pluginId, { name: entry.name, settingsSchema: entry.settingsSchema });
  const tiles = entry.tiles ?? [];
  const removed = tileRegistry.removePlugin(entry.pluginId, tiles.map((t) => t.id));
  registerTileAccents(entry.pluginId, tiles);
  for (const tile of tiles) {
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

const surfaceOf = (item: PluginUiItem) => `${item.pluginId}\u0000${item.tileId}\u0000${item.target}\u0000${item.instanceId ?? ''}`;

/** The last item of each plugin, tile and target (and popup), in the order of those last items. */
export function newestPerSurface(items: readonly PluginUiItem[]): PluginUiItem[] {
  const last = new Map<string, number>();
  items.forEach((item, i) => last.set(surfaceOf(item), i));
  const kept = new Set(last.values());
  return items.filter((_, i) => kept.has(i));
}

/**
 * The bar's items come from three hand-outs that may cross on the way: the snapshot, the items a
 * doorbell carries and a take. Each carries the host's count of its hand-outs; an item older than
 * the one its surface shows is dropped.
 */
export function latestOnly(): (item: PluginUiItem) => boolean {
  const shown = new Map<string, number>();
  return (item) => {
    if (typeof item.seq !== 'number') return true;
    const key = surfaceOf(item);
    if ((shown.get(key) ?? -1) >= item.seq) return false;
    shown.set(key, item.seq);
    return true;
  };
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
      for (const item of newestPerSurface(items ?? [])) apply(item);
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

export function applySnapshot(snapshot: UiStateSnapshot, role: WindowRole): void {
  startMemoryProbe(snapshot.memoryProbe ?? null, role);
  // Before any plugin item is applied: assets and players resolve against these.
  setPluginDataRoot(snapshot.dataRoot ?? '');
  setEmbedRoot(snapshot.embedRoot ?? '');
  // Views drawn before the snapshot (every window but the bar) are built again only when a text differs.
  const textsChanged = applyLanguage(snapshot.locale, snapshot.language);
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
  if (textsChanged) s.bumpLocaleVersion();
}

let shortcutRequest = 0;

type Handlers = { [E in EventName]?: (payload: Events[E]) => void };

function eventHandlers(role: WindowRole): Handlers {
  const st = () => shellStore.getState();
  const handlers: Handlers = {
    'locale-changed': (p) => {
      applyLanguage(p.locale, p.language);
      st().setLanguage(p.language);
      st().bumpLocaleVersion();
    },
    'shortcuts-changed': () => {
      const mine = ++shortcutRequest;
      invokeCommand('get_shortcuts').then((answer) => {
        if (mine === shortcutRequest) st().setShortcuts(answer);
      }, reportFailure);
    },
    'theme-changed': (p) => {
      applyThemeTokens(p.theme ?? {});
      st().setTheme(p.themeName);
      st().bumpThemeVersion();
    },
    'plugin-added': (p) => applyRegistryEntry(p),
    'plugin-removed': (p) => {
      const removed = tileRegistry.removePlugin(p.pluginId);
      forgetTileAccents(p.pluginId);
      st().dropPluginUi(p.pluginId, removed);
      st().setPluginSchema(p.pluginId, null);
      st().bumpRegistryVersion();
    },
    'runtime-status': (status) => {
      const key = runtimeReducers.notice(st(), status);
      st().setRuntimeStatus(status);
      if (key) {
        st().markRuntimeFailureNoticed();
        if (role === 'bar') showNotice(key).catch(reportFailure);
      }
    },
  };
  for (const name of Object.keys(storeEventReducers) as StoreEventName[]) {
    const reduce = storeEventReducers[name] as (state: ReturnType<typeof st>, payload: unknown) => object;
    (handlers as Record<StoreEventName, (payload: unknown) => void>)[name] = (p) => shellStore.setState(reduce(st(), p));
  }
  // A plugin started again has its refused renderings said anew.
  const status = handlers['plugin-status']!;
  handlers['plugin-status'] = (p) => {
    if (p.status === 'starting') forgetPluginRefusals(p.pluginId);
    status(p);
  };
  return handlers;
}

function listenBuffered<E extends EventName>(gate: SnapshotGate, name: E, handler: (payload: Events[E]) => void): PendingListen {
  return listen(name, gate.wrap(handler));
}

/** The registrations and the state's requests, sent now; `apply` waits for the answers and applies them in order. */
export interface PendingSnapshot {
  apply(): Promise<void>;
}

/**
 * Registers every listener, then asks for the state. Events that arrive before the snapshot is
 * applied run after it, in arrival order, whether the snapshot steps succeed or not.
 */
export function requestSnapshot(role: WindowRole): PendingSnapshot {
  const gate = new SnapshotGate();
  const registrations: PendingListen[] = [];
  const handlers = eventHandlers(role);
  for (const name of Object.keys(handlers) as EventName[]) {
    registrations.push(listenBuffered(gate, name, handlers[name] as (payload: unknown) => void));
  }
  const isNews = latestOnly();
  const live = (item: PluginUiItem) => {
    if (isNews(item)) applyPluginUiItem(item, 'live', role);
  };
  if (role === 'bar') {
    const ring = createDoorbell(() => invokeCommand('take_plugin_ui'), live);
    // A doorbell carries the new items; one without them (after the host lost track) asks for a take.
    registrations.push(
      listen(
        'plugin-ui-bar',
        gate.wrap((payload: Events['plugin-ui-bar']) => {
          if (!Array.isArray(payload?.items)) return ring();
          countLiveBatch();
          for (const item of newestPerSurface(payload.items)) live(item);
        }),
      ),
    );
  }
  if (role === 'notifications') {
    const take = gate.wrap<PluginUiItem>((item) => applyPluginUiItem(item, 'live', role));
    registrations.push(
      listen('plugin-ui', (event) => {
        if (event.payload?.target === 'popup') take(event);
      }),
    );
    registrations.push(
      listen('surface-notice', gate.wrap((p: Events['surface-notice']) => shellStore.getState().flashNotice(p.key, p.ttlMs))),
    );
  }
  // Asked together, applied in order: each answer is a round trip to the host. They leave right
  // behind the registrations, which the host takes first: whatever changes after a read reaches a
  // registered listener and waits behind the gate.
  const snapshot = invokeCommand('get_ui_state');
  const plugins = invokeCommand('get_plugins');
  const items = role === 'bar' ? invokeCommand('get_plugin_ui') : Promise.resolve([]);
  const runtime = invokeCommand('get_runtime_status');
  // When an earlier step fails the later answers are not wanted; their failures are not news.
  for (const later of [snapshot, plugins, items, runtime]) later.catch(() => undefined);
  // Awaited by `apply`, which may come later: a failure is news there, not before.
  for (const registration of registrations) registration.catch(() => undefined);
  return {
    async apply() {
      await Promise.all(registrations);
      try {
        applySnapshot(await snapshot, role);
        for (const entry of (await plugins) ?? []) {
          applyRegistryEntry(entry);
          // A plugin given up before this window loaded has no event left to say so.
          if (entry.status) shellStore.getState().setPluginStatus(entry.pluginId, { status: entry.status, error: entry.error ?? null });
        }
        for (const item of (await items) ?? []) if (isNews(item)) applyPluginUiItem(item, 'snapshot', role);
        shellStore.getState().setRuntimeStatus(await runtime);
      } finally {
        gate.open();
      }
    },
  };
}
