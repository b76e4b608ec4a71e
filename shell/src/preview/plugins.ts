// The preview's plugins: the sample schemas in the store, the demo tiles and the plugins the
// sample catalog installed.
import { shellStore } from '../store';
import { tileRegistry } from '../plugins/tileRegistry';
import { catalog, uninstallListing } from './catalog';
import type { Handlers } from './handlers';
import { text } from './values';

const DEMO_TILES = [
  { id: 'clock', name: 'Clock' },
  { id: 'weather', name: 'Weather' },
  { id: 'gallery', name: 'Gallery' },
  { id: 'tabs', name: 'Crypto' },
].map((t) => ({ ...t, flyout: true }));

export function setDeactivated(next: string[]): void {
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

function pluginList() {
  const s = shellStore.getState();
  const status = (id: string) => (s.pluginsDeactivated.includes(id) ? 'deactivated' : 'running');
  const own = Object.entries(s.pluginSchemas).map(([id, schema]) => ({
    id, name: schema.name, description: null, settingsSchema: schema.settingsSchema ?? null,
    tiles: id === 'demo' ? DEMO_TILES : [], status: status(id), origin: 'base', version: '0.1.0',
    update: null, modified: false, blocked: null,
  }));
  const community = catalog.entries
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

export const pluginHandlers: Handlers = {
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
    uninstallListing('plugin', id);
    return null;
  },
  plugin_action: () => null,
};
