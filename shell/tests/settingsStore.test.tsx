import { describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { translate } from '../src/locale/locale';
import type { StoreEntry, StoreOverview } from '../src/ipc/payloads';
import { entryState, filterEntries, offeredActions, progressText, sortEntries, updateText } from '../src/settings/store';
import { StorePage, catalogLine } from '../src/settings/pages/StorePage';
import { reportUrl } from '../src/settings/pages/StoreDetail';
import { StoreImage, StoreUpdateLink } from '../src/settings/storeParts';
import { mountPerTest } from './reactRoot';
import { FakeBridge, deferred, flush, install } from './fakeBridge';

const installed = (fields: Partial<{ origin: string; version: string; modified: boolean; blocked: { reason: string } | null; commit: string }> = {}) => ({
  origin: 'store', version: '1.0.0', commit: 'c0ffee1234', modified: false, deactivated: false, blocked: null, ...fields,
});
const update = (contentChanged = false) => ({ fromVersion: '1.0.0', toVersion: '1.1.0', contentChanged });

function entry(id: string, fields: Partial<StoreEntry> = {}): StoreEntry {
  return {
    kind: 'plugin', id, name: id.charAt(0).toUpperCase() + id.slice(1), version: '1.1.0', description: `${id} description`, keywords: [],
    commit: 'abcdef0123456789', path: '.', ref: 'main', updatedAt: '2026-08-25T10:00:00Z', author: { login: 'sam', url: 'https://example.invalid/sam' },
    repo: { url: `https://example.invalid/sam/${id}`, nameWithOwner: `sam/${id}`, stars: 0, license: 'MIT', archived: false, pushedAt: null },
    requires: { os: [], plivor: null, external: [] }, installed: null, update: null, blocked: null, incompatible: [], installable: true,
    ...fields,
  };
}

describe('entry states and the actions they offer', () => {
  const cases: Array<[string, Partial<StoreEntry>, string, string[]]> = [
    ['available', {}, 'available', ['install']],
    ['available, not installable', { installable: false }, 'available', []],
    ['listing blocked', { blocked: { reason: 'bad' }, incompatible: ['blocked'] }, 'blockedListing', []],
    ['incompatible', { incompatible: ['os'] }, 'incompatible', []],
    ['local copy', { installed: installed({ origin: 'local' }), update: update() }, 'local', []],
    ['installed, blocked', { installed: installed({ blocked: { reason: 'bad' } }), update: update() }, 'blocked', ['update', 'uninstall']],
    ['modified with an update', { installed: installed({ modified: true }), update: update() }, 'modified', ['update', 'uninstall']],
    ['modified, update not installable', { installed: installed({ modified: true }), update: update(), installable: false }, 'modified', ['uninstall']],
    ['current', { installed: installed() }, 'current', ['uninstall']],
    ['content changed', { installed: installed(), update: update(true) }, 'contentChanged', ['update', 'uninstall']],
    ['update', { installed: installed(), update: update() }, 'updateAvailable', ['update', 'uninstall']],
  ];
  it.each(cases)('%s', (_, fields, state, actions) => {
    const e = entry('x', fields);
    expect(entryState(e)).toBe(state);
    expect(offeredActions(e)).toEqual(actions);
  });

  it('writes the update line, the search and the sort as the page shows them', () => {
    expect(updateText(entry('x'), translate)).toBe('');
    expect(updateText(entry('x', { update: update() }), translate)).toBe('Update available · 1.0.0 → 1.1.0');
    expect(updateText(entry('x', { update: update(true) }), translate)).toBe('Content changed · 1.0.0 → 1.1.0');
    const list = [entry('alpha', { keywords: ['Weather'] }), entry('beta', { description: 'weather radar' }), entry('gamma')];
    expect(filterEntries(list, '  RADAR   weather ').map((e) => e.id)).toEqual(['beta']);
    expect(filterEntries(list, 'weather').map((e) => e.id)).toEqual(['alpha', 'beta']);
    const starred = [entry('zed', { repo: { stars: 5 } }), entry('émile', { repo: { stars: 5 } }), entry('bob', { repo: { stars: 9 } })];
    expect(sortEntries(starred, 'stars').map((e) => e.id)).toEqual(['bob', 'émile', 'zed']);
  });

  it('writes an install progress per phase, with sizes while downloading', () => {
    const p = (phase: string, received = 0, total: number | null = null) => progressText({ kind: 'plugin', id: 'x', phase, received, total }, translate);
    expect(p('downloading', 1572864, 3145728)).toBe('Downloading… 1.5 MB / 3 MB');
    expect(p('downloading', 1048576)).toBe('Downloading… 1 MB');
    expect(p('verifying')).toBe('Checking the content hash…');
    expect(p('done')).toBe('Done.');
  });

  it('reports a listing on the program tracker with the repository in the body', () => {
    const url = new URL(reportUrl('plugin', 'x', 'https://example.invalid/sam/x'));
    expect(url.searchParams.get('title')).toBe('Report plugin: x');
    expect(url.searchParams.get('body')).toBe('https://example.invalid/sam/x\n\n');
  });
});

let bridge: FakeBridge;
let overview: StoreOverview;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    overview = {
      catalogState: 'fresh', generatedAt: '2026-08-30T06:00:00Z', fetchedAt: Date.parse('2026-09-03T07:30:00Z'), lastError: null,
      appVersion: '1.5.0', hostOs: 'linux', pending: null,
      entries: [
        entry('pomodoro', { installed: installed({ modified: true }), update: update(), repo: { url: 'https://example.invalid/sam/pomodoro', nameWithOwner: 'sam/pomodoro', stars: 1234, license: 'MIT' } }),
        entry('weather'),
        entry('nord', { kind: 'theme', commit: 'feedface' }),
      ],
    };
    bridge = new FakeBridge('settings');
    bridge.answers = {
      store_overview: () => overview,
      store_refresh: () => overview,
      store_install_plugin: () => overview,
      store_detail: (a) => ({
        entry: overview.entries.find((e) => e.id === a.id),
        readme: null,
        readmeHtml: '<p>Read <a href="https://example.invalid/docs">the docs</a>.</p>',
        releases: [{ version: '1.1.0', tag: 'v1.1.0', commit: 'abc', publishedAt: '2026-08-28T09:00:00Z' }],
      }),
      store_theme_preview: () => ({ layout: { position: 'top' }, appearance: { tokens: { '--pv-accent': '#88c0d0', '--pv-bar-bg': '#2e3440' } } }),
      open_url: () => null,
    };
    install(bridge);
    configureWrappersForTests({});
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
    vi.spyOn(console, 'error').mockImplementation(() => {});
  },
  tearDown() {
    install(null);
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  },
});

const $ = (sel: string) => view.container.querySelector<HTMLElement>(sel);
const settle = async () => {
  for (let i = 0; i < 4; i++) await act(flush);
};
const row = (key: string) => $(`[data-store-entry="${key}"]`)!;

describe('the plugin store page', () => {
  it('says a refused catalog once, in words, with no empty listing under it and no way back from the list itself', async () => {
    overview = { ...overview, catalogState: 'unavailable', generatedAt: null, fetchedAt: null, entries: [], catalogProblem: 'signature',
      lastError: 'catalog signature rejected (The signature verification failed); the catalog was altered or signed by another key' };
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await settle();
    const text = view.container.textContent ?? '';
    expect(text.split('signature').length - 1).toBe(1);
    expect(text).not.toContain('(The signature verification failed)');
    expect(text).not.toContain(translate('settings.store.empty'));
    expect(text).not.toContain(translate('settings.store.back'));
  });

  it('shows stars, the author line and the modified badge with its update, and asks the modified question', async () => {
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await settle();
    const pomodoro = row('plugin:pomodoro');
    expect(pomodoro.querySelector('[aria-label="1,234 GitHub stars"]')?.textContent).toBe('1.2K');
    expect(pomodoro.querySelector('.settings-store-author')?.textContent).toBe('by sam');
    expect([...pomodoro.querySelectorAll('.settings-store-badge')].map((b) => b.textContent)).toEqual(['Modified locally', 'Update available · 1.0.0 → 1.1.0']);
    expect([...pomodoro.querySelectorAll('[data-store-action]')].map((b) => b.getAttribute('data-store-action'))).toEqual(['update', 'uninstall']);
    await act(async () => (pomodoro.querySelector('[data-store-action="update"]') as HTMLElement).click());
    expect(pomodoro.querySelector('.settings-confirm-question')?.textContent).toBe(
      'Update Pomodoro to 1.1.0 from sam/pomodoro? Your local changes are replaced; plivor keeps a backup. plivor has not reviewed this code.',
    );
    const confirm = [...pomodoro.querySelectorAll('.settings-confirm button')].find((b) => b.textContent === 'Update to 1.1.0') as HTMLElement;
    await act(async () => confirm.click());
    await settle();
    expect(bridge.commands('store_install_plugin').map((c) => c.args)).toEqual([{ id: 'pomodoro', expectedVersion: '1.1.0', confirmModified: true }]);
    expect(document.activeElement?.getAttribute('data-store-action')).toBe('update');
  });

  it('follows an install: progress before the first overview changes nothing, then it shows on its row and locks every action', async () => {
    const first = deferred<StoreOverview>();
    bridge.answers.store_overview = () => first.promise;
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await act(async () => bridge.deliver('store-progress', { kind: 'plugin', id: 'weather', phase: 'downloading', received: 0, total: null }));
    await act(async () => first.resolve(overview));
    await settle();
    expect($('[data-store-entry="plugin:weather"]')).not.toBeNull();
    expect($('.settings-store-progress')).toBeNull();
    await act(async () => bridge.deliver('store-progress', { kind: 'plugin', id: 'weather', phase: 'downloading', received: 2097152, total: 4194304 }));
    expect(row('plugin:weather').querySelector('.settings-store-progress')?.textContent).toBe('Downloading… 2 MB / 4 MB');
    expect((row('plugin:weather').querySelector('progress') as HTMLProgressElement).value).toBe(2097152);
    expect(row('plugin:pomodoro').querySelector('.settings-store-progress')).toBeNull();
    expect([...view.container.querySelectorAll<HTMLButtonElement>('[data-store-action]')].every((b) => b.disabled)).toBe(true);
  });

  it('after a failed install drops the progress the events left and unlocks every action', async () => {
    bridge.answers.store_install_plugin = () => {
      bridge.deliver('store-progress', { kind: 'plugin', id: 'weather', phase: 'downloading', received: 1048576, total: null });
      throw 'no connection to codeload.github.com';
    };
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await settle();
    await act(async () => (row('plugin:weather').querySelector('[data-store-action="install"]') as HTMLElement).click());
    const confirm = [...row('plugin:weather').querySelectorAll('.settings-confirm button')].find((b) => b.textContent === 'Install 1.1.0') as HTMLElement;
    await act(async () => confirm.click());
    await settle();
    expect($('[role="alert"]')?.textContent).toContain('no connection to codeload.github.com');
    expect($('.settings-store-progress')).toBeNull();
    expect([...view.container.querySelectorAll<HTMLButtonElement>('[data-store-action]')].some((b) => b.disabled)).toBe(false);
  });

  it('opens the detail: the README with its links taken over, the releases, the facts, and back to the Details button', async () => {
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await settle();
    await act(async () => (row('plugin:pomodoro').querySelector('[data-store-details]') as HTMLElement).click());
    await settle();
    expect(bridge.commands('store_detail').map((c) => c.args)).toEqual([{ kind: 'plugin', id: 'pomodoro' }]);
    expect(document.activeElement?.hasAttribute('data-store-back')).toBe(true);
    const detail = $('.settings-store-detail')!;
    expect(detail.querySelector('h2')?.textContent).toBe('Pomodoro');
    expect(detail.textContent).toContain('Installed: 1.0.0 (c0ffee1) · 1.1.0 is listed');
    expect(detail.textContent).toContain('License declared: MIT');
    expect(detail.querySelector('.settings-store-releases')?.textContent).toContain('v1.1.0');
    await act(async () => (detail.querySelector('.settings-store-readme a') as HTMLElement).click());
    expect(bridge.commands('open_url').map((c) => c.args)).toEqual([{ url: 'https://example.invalid/docs' }]);
    await act(async () => (detail.querySelector('[data-store-back]') as HTMLElement).click());
    await settle();
    expect($('.settings-store-detail')).toBeNull();
    expect(shellStore.getState().settingsStoreEntry).toBeNull();
    expect(document.activeElement?.closest('[data-store-entry]')?.getAttribute('data-store-entry')).toBe('plugin:pomodoro');
    expect(document.activeElement?.hasAttribute('data-store-details')).toBe(true);
  });
  it('shows a local copy with no action and its note, and a blocked listing with only its own block', async () => {
    overview.entries.push(
      entry('mine', { installed: installed({ origin: 'local' }), update: update() }),
      entry('bad', { blocked: { reason: 'Harmful.' }, incompatible: ['blocked', 'os'] }),
    );
    shellStore.setState({ settingsStoreEntry: { kind: 'plugin', id: 'mine' } });
    await act(async () => view.root.render(<StorePage kind="plugin" />));
    await settle();
    const detail = $('.settings-store-detail')!;
    expect(detail.querySelectorAll('[data-store-action]')).toHaveLength(0);
    expect(detail.querySelector('.pv-alert--info')?.textContent).toBe('Installed outside the store. The store does not update or remove this copy.');
    await act(async () => shellStore.getState().openStoreEntry('plugin', 'bad'));
    await settle();
    const notes = [...view.container.querySelectorAll('.settings-store-detail .settings-store-note, .settings-store-detail .pv-alert')].map((n) => n.textContent);
    expect(notes).toEqual(['Not available for linux.', 'Blocked by the store: Harmful. The listed version cannot be installed.']);
  });
});

describe('the catalog status line', () => {
  const base = { catalogState: 'unavailable', generatedAt: null, fetchedAt: null, lastError: null, appVersion: '1', hostOs: 'linux', entries: [], pending: null };
  const cases: Array<[string, Partial<StoreOverview>, string, boolean]> = [
    ['no store set up', { catalogProblem: 'notConfigured' },
      'The Community Catalog is not available. Nothing can be installed or updated until it loads. This build of plivor has no Community Store set up. Plugins and themes can still be installed from files.', true],
    ['not fetched yet', { catalogProblem: 'notChecked' }, 'The Community Catalog is not available. Nothing can be installed or updated until it loads. The catalog has not been fetched yet. Press Refresh catalog to load it.', true],
    ['offline', { catalogProblem: 'offline', lastError: 'no connection to store.test' },
      'The Community Catalog is not available. Nothing can be installed or updated until it loads. The store could not be reached. Check the internet connection, then press Refresh catalog. Last attempt: no connection to store.test', true],
    ['a refused signature on a held catalog', { catalogState: 'stale', catalogProblem: 'signature', lastError: 'catalog signature rejected (x)' },
      "Catalog last checked ; it may be out of date. Installing fetches it again first. The store sent a catalog whose signature does not match this build's store key, so it was refused. Try Refresh catalog later; if this stays, update plivor.", true],
    ['a refused signature, nothing held', { catalogProblem: 'signature', lastError: 'catalog signature rejected (The signature verification failed); the catalog was altered or signed by another key' },
      "The Community Catalog is not available. Nothing can be installed or updated until it loads. The store sent a catalog whose signature does not match this build's store key, so it was refused. Try Refresh catalog later; if this stays, update plivor.", true],
    ['an older back end that says nothing more', { catalogState: 'stale' }, 'Catalog last checked ; it may be out of date. Installing fetches it again first.', false],
  ];
  it.each(cases)('%s', (_, fields, text, warn) => {
    expect(catalogLine({ ...base, ...fields } as StoreOverview, 'en')).toEqual({ text, warn });
  });
});

describe('the theme store page', () => {
  it('asks for a preview only once the card comes near the visible area, and retries a failed one', async () => {
    const observers: Array<{ callback: IntersectionObserverCallback; options?: IntersectionObserverInit }> = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
          observers.push({ callback, options });
        }
        observe() {}
        disconnect() {}
      },
    );
    let fail = true;
    bridge.answers.store_theme_preview = () => {
      if (fail) throw 'the theme file is not a theme document';
      return { layout: { position: 'top' }, appearance: { tokens: { '--pv-accent': '#88c0d0', '--pv-bar-bg': '#2e3440' } } };
    };
    await act(async () => view.root.render(<StorePage kind="theme" />));
    await settle();
    expect(row('theme:nord').querySelector('.settings-theme-preview')?.textContent).toBe('Loading preview…');
    expect(bridge.commands('store_theme_preview')).toHaveLength(0);
    expect(observers[0].options?.rootMargin).toBe('160px');
    await act(async () => observers[0].callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
    await settle();
    expect(bridge.commands('store_theme_preview').map((c) => c.args)).toEqual([{ name: 'nord', expectedCommit: 'feedface' }]);
    expect(row('theme:nord').querySelector('[role="alert"]')?.textContent).toContain('Preview unavailable');
    fail = false;
    const retry = [...row('theme:nord').querySelectorAll('button')].find((b) => b.textContent === 'Retry') as HTMLElement;
    await act(async () => retry.click());
    await settle();
    expect(bridge.commands('store_theme_preview')).toHaveLength(2);
    const preview = row('theme:nord').querySelector('.settings-theme-preview-button') as HTMLElement;
    expect(preview.querySelector('.settings-miniature')?.getAttribute('data-position')).toBe('top');
    await act(async () => preview.click());
    expect(shellStore.getState().settingsStoreEntry).toEqual({ kind: 'theme', id: 'nord' });
  });
});

describe('the update link other pages show', () => {
  it('shows nothing without an update, and opens the entry with one', async () => {
    await act(async () => view.root.render(<StoreUpdateLink kind="plugin" id="pomodoro" />));
    expect(view.container.innerHTML).toBe('');
    await act(async () => shellStore.setState({ communityUpdates: [overview.entries[0]] }));
    const link = $('.settings-store-update-link')!;
    expect(link.getAttribute('aria-label')).toBe('Pomodoro: Update available · 1.0.0 → 1.1.0');
    expect(link.textContent).toBe('Update available · 1.0.0 → 1.1.0');
    await act(async () => link.click());
    expect(shellStore.getState().settingsStoreEntry).toEqual({ kind: 'plugin', id: 'pomodoro' });
    await act(async () => view.root.render(<StoreUpdateLink kind="plugin" id="pomodoro" compact />));
    expect($('.settings-store-update-link')?.textContent).toBe('');
  });
});

describe('images of a listing', () => {
  it('load lazily without a referrer, and a failed one shows its fallback and warns once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const logged: unknown[] = [];
    bridge.answers.ui_log = (a) => void logged.push(a);
    await act(async () => view.root.render(<StoreImage src="https://example.invalid/a.png" alt="Sam" fallback={<i>none</i>} kind="avatar" />));
    const img = $('img') as HTMLImageElement;
    expect(['loading', 'decoding', 'referrerpolicy'].map((a) => img.getAttribute(a))).toEqual(['lazy', 'async', 'no-referrer']);
    await act(async () => img.dispatchEvent(new Event('error')));
    await settle();
    expect(view.container.innerHTML).toBe('<i>none</i>');
    expect(logged).toEqual([
      expect.objectContaining({ level: 'warn', message: 'Store image could not be loaded; check the connection and reopen the page.', fields: { component: 'store', image: 'Sam', kind: 'avatar' } }),
    ]);
    await act(async () => view.root.render(<StoreImage src="javascript:alert(1)" alt="x" fallback={<i>none</i>} kind="icon" />));
    expect($('img')).toBeNull();
    warn.mockRestore();
  });
});
