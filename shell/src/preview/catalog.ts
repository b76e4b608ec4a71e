// The preview's community store: the sample catalog, its listings and installs.
import { shellStore } from '../store';
import { tileRegistry } from '../plugins/tileRegistry';
import { storeSample, type SampleEntry } from './samples';
import { defaultTokens, dropins, themePreview } from './themeData';
import type { Handlers } from './handlers';
import { bool, fail, oneOf, q, text } from './values';

export const catalog = storeSample();

/** Forgets the install of one listing, once its plugin or theme is gone. */
export function uninstallListing(kind: string, id: string): void {
  const item = catalog.entries.find((e) => e.entry.kind === kind && e.entry.id === id);
  if (item?.entry.installed) Object.assign(item.entry, { installed: null, update: null });
}

function overview() {
  return { ...catalog.overview, entries: catalog.entries.map((e) => e.entry) };
}

function listing(kind: string, id: string): SampleEntry {
  return catalog.entries.find((e) => e.entry.kind === kind && e.entry.id === id) ?? fail(`no store listing ${kind}:${q(id)}`);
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

export const catalogHandlers: Handlers = {
  store_theme_preview: (a) => {
    const name = text('name', a.name);
    const expected = text('expectedCommit', a.expectedCommit);
    const item = listing('theme', name);
    if (item.entry.commit !== expected) fail('listing changed; refresh the store');
    return themePreview({ tokens: { ...defaultTokens(), '--pv-accent': item.accent }, settings: {} });
  },
  store_overview: () => overview(),
  store_refresh: () => {
    catalog.overview.fetchedAt = Date.now();
    return overview();
  },
  store_detail: (a) => {
    const kind = oneOf('kind', a.kind, ['plugin', 'theme']);
    const item = listing(kind, text('id', a.id));
    return { entry: item.entry, readme: item.readme, readmeHtml: item.readmeHtml, releases: item.releases };
  },
  store_install_plugin: (a) => install('plugin', text('id', a.id), text('expectedVersion', a.expectedVersion), bool('confirmModified', a.confirmModified)),
  store_install_theme: (a) => install('theme', text('name', a.name), text('expectedVersion', a.expectedVersion), false),
};
