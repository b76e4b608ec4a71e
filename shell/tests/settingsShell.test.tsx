import { describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import SettingsPanel from '../src/settings/SettingsPanel';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { resetWriterForTests } from '../src/settings/writer';
import { resetAppVersionForTests } from '../src/settings/window';
import { settingsPages, settingsRouteAliases, resolveSettingsRoute, pageEntry } from '../src/settings/routes';
import { englishCatalog } from '../src/locale/locale';
import { BarView } from '../src/views/BarView';
import { ThemeMiniature, miniatureLayout } from '../src/settings/miniature';
import { mountPerTest } from './reactRoot';
import { FakeBridge, flush, install } from './fakeBridge';

const legal = (required: boolean) => ({
  required,
  termsVersion: '2026-09-07',
  privacyVersion: '2026-09-07',
  acceptedAt: required ? null : Date.parse('2026-09-08T10:00:00Z'),
  terms: { title: 'Terms', updated: '2026-09-07', html: '<p>terms text</p>' },
  license: { title: 'License', updated: null, html: '<p>license text</p>' },
  privacy: { title: 'Privacy', updated: null, html: '<p>privacy text</p>' },
});

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    bridge = new FakeBridge('settings');
    bridge.answers = {
      legal_status: () => legal(shellStore.getState().legalRequired),
      legal_accept: () => legal(false),
      get_system_settings: () => ({ languages: ['en', 'de'], updateChannel: 'store', mcp: { enabled: true, port: 7627 }, rendering: { mode: 'auto', startupMode: 'auto', applied: 'native' } }),
      list_plugins: () => [],
      list_themes: () => [],
      get_theme_export_dir: () => ({ configured: '', effective: '/x', error: null }),
      get_monitor_state: () => ({ monitors: [], effectiveId: '', preferredConnected: true }),
      store_overview: () => { throw 'command `store_overview` is not built yet'; },
      store_refresh: () => { throw 'command `store_refresh` is not built yet'; },
      list_apps: () => [],
      get_autostart_status: () => ({ state: 'unavailable' }),
      get_audio_settings: () => ({ volume: 80, muted: false, notificationSounds: true, plugins: {} }),
      get_reservation_status: () => 'ready',
      'plugin:app|version': () => '3.4.5',
    };
    resetAppVersionForTests();
    install(bridge);
    configureWrappersForTests({});
    resetWriterForTests();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  },
  tearDown() {
    install(null);
    vi.restoreAllMocks();
  },
});

const $ = (sel: string) => view.container.querySelector(sel);
const heading = () => $('#settings-content h2')?.textContent;
const settle = async () => {
  for (let i = 0; i < 4; i++) await act(flush);
};

describe('the settings window', () => {
  it('walks every route and alias to its page heading with its group marked', async () => {
    await act(async () => view.root.render(<SettingsPanel />));
    const routes = [...settingsPages.map((p) => p.id), ...Object.keys(settingsRouteAliases), 'plugins/detail/Bad_Id'];
    for (const route of routes) {
      await act(async () => shellStore.getState().setSettingsGroup(route));
      await settle();
      const page = pageEntry(resolveSettingsRoute(route))!;
      expect(heading(), route).toBe(englishCatalog[page.labelKey === 'settings.page.installed' ? 'settings.group.plugins' : page.labelKey === 'settings.page.audio' ? 'settings.page.audio' : page.labelKey]);
      expect($('[id^="settings-tab-"][aria-current]')?.id, route).toBe(`settings-tab-${page.group}`);
      // A title is said once: no block repeats it as a row's label, and a block's title is not the heading just above it.
      for (const block of view.container.querySelectorAll('#settings-content .settings-block')) {
        const title = block.querySelector(':scope > h3')?.textContent;
        const labels = [...block.querySelectorAll('.settings-row-label')].map((l) => l.textContent);
        expect(labels.filter((l) => l === title), route).toEqual([]);
      }
      const headings = [...view.container.querySelectorAll('#settings-content :is(h2, h3)')];
      const repeated = headings.filter((h, i) => i > 0 && h.tagName === 'H3' && headings[i - 1].tagName === 'H2' && h.textContent === headings[i - 1].textContent);
      expect(repeated.map((h) => h.textContent), route).toEqual([]);
      expect(view.container.querySelector('#settings-content')?.textContent, route).not.toContain(englishCatalog['settings.store.back']);
      if (route === 'bar/behavior') {
        // Each section has a title of its own.
        const titles = [...view.container.querySelectorAll('#settings-content h3')].map((h) => h.textContent);
        expect(titles.filter((t, i) => titles.indexOf(t) !== i), route).toEqual([]);
        expect(titles.length, route).toBeGreaterThan(1);
      }
    }
    expect(resolveSettingsRoute('plugins/detail/Bad_Id')).toBe('bar/layout');
  }, 60_000);

  it('shows the version the host answers in the footer chip and on the about page', async () => {
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    expect($('.settings-version')?.textContent).toBe('v3.4.5');
    await act(async () => ($('.settings-version') as HTMLButtonElement).click());
    await settle();
    expect($('#settings-content')?.textContent).toContain('3.4.5');
    expect(bridge.commands('plugin:app|version')).toHaveLength(1);
  });

  it('shows the store failure text when the store commands are not there', async () => {
    shellStore.setState({ settingsGroup: 'plugins/store' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    expect($('[role="alert"]')?.textContent).toContain('is not built yet');
  });

  it('in terms-of-use mode offers only the legal page until the terms are accepted', async () => {
    shellStore.setState({ legalRequired: true, settingsGroup: 'bar/appearance' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    expect(view.container.querySelectorAll('[id^="settings-tab-"]')).toHaveLength(0);
    expect($('.settings-footer')).toBeNull();
    expect($('.settings-compact-nav')).toBeNull();
    expect(bridge.commands('list_plugins')).toHaveLength(0);
    expect($('#settings-content')?.getAttribute('aria-label')).toBe('Legal');
    expect($('.settings-legal-hint')?.textContent).toBe(englishCatalog['settings.legal.hint']);
    expect($('#settings-content')?.textContent).toContain('terms text');
    const accept = $('[data-legal-accept]') as HTMLButtonElement;
    expect(accept.textContent).toBe('Accept license and terms');
    await act(async () => accept.click());
    await settle();
    expect(bridge.commands('legal_accept')).toHaveLength(1);
    // The mode ends with the host's change event, not with the answer.
    expect(view.container.querySelectorAll('[id^="settings-tab-"]')).toHaveLength(0);
    await act(async () => shellStore.setState({ legalRequired: false }));
    await settle();
    expect([...view.container.querySelectorAll('[id^="settings-tab-"]')].map((b) => b.id)).toEqual([
      'settings-tab-bar', 'settings-tab-shortcuts', 'settings-tab-plugins', 'settings-tab-system',
    ]);
  });

  it('asks before declining, and declines only when confirmed', async () => {
    shellStore.setState({ legalRequired: true });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    const decline = [...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Decline and quit')!;
    await act(async () => decline.click());
    expect($('.settings-confirm-question')?.textContent).toBe(englishCatalog['settings.legal.declineQuestion']);
    expect(document.activeElement?.textContent).toBe('Cancel');
    expect(bridge.commands('legal_decline')).toHaveLength(0);
    const confirm = [...view.container.querySelectorAll('.settings-confirm button')].find((b) => b.textContent === 'Decline and quit') as HTMLButtonElement;
    await act(async () => confirm.click());
    await settle();
    expect(bridge.commands('legal_decline')).toHaveLength(1);
  });

  it('sends resize drags with the edge and keyboard resizes above the floor', async () => {
    await act(async () => view.root.render(<SettingsPanel />));
    const edge = $('[data-direction="NorthWest"]')!;
    await act(async () => edge.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0 })));
    await act(async () => edge.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 2 })));
    expect(bridge.commands('plugin:window|start_resize_dragging').map((c) => c.args)).toEqual([{ direction: 'NorthWest', button: 1 }]);
    expect(view.container.querySelectorAll('[data-direction]')).toHaveLength(8);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close settings');
  });
});

describe('the bar while the terms are required', () => {
  it('shows one legal tile that opens the legal page, and the tiles again once accepted', async () => {
    bridge.answers.open_settings = () => null;
    shellStore.setState({ legalRequired: true });
    await act(async () => view.root.render(<BarView />));
    expect(view.container.querySelectorAll('[data-bar-tile]')).toHaveLength(1);
    expect($('[data-shortcut-zone]')).toBeNull();
    const tile = $('[data-legal-tile]') as HTMLButtonElement;
    expect(tile.textContent).toBe('Legal');
    await act(async () => tile.click());
    expect(bridge.commands('open_settings').map((c) => c.args)).toEqual([{ group: 'legal' }]);
    await act(async () => shellStore.setState({ legalRequired: false }));
    expect($('[data-legal-tile]')).toBeNull();
    expect($('[data-shortcut-zone]')).not.toBeNull();
  });
});

const layout = (fields: Record<string, unknown> = {}) => ({
  monitor: null, position: 'bottom', variant: 'split', dividerRatio: 0.4, primaryZone: 'plugins', width: 'auto', maxWidth: 0, margin: 10, behavior: 'reserve', yieldToFullscreen: true, ...fields,
});
const themeInfo = (name: string, source: string, fields: Record<string, unknown> = {}) => ({
  name, source, active: false, colors: { accent: '#ff0000', accent2: '#00ff00', surface: '#101010', text: '#eeeeee' },
  preview: { layout: layout(), appearance: { barChrome: 'card', tileChrome: 'card', tokens: { '--pv-bar-bg': '#101010', '--pv-tile-bg': '#202020' } } }, ...fields,
});

describe('the theme miniature', () => {
  const cases: Array<[string, Record<string, unknown>, string[][], number | null, number]> = [
    ['solo shows the primary zone alone', { variant: 'solo', primaryZone: 'shortcuts' }, [['shortcuts']], null, 82],
    ['rows at the bottom put shortcuts above plugins', { variant: 'rows' }, [['shortcuts'], ['plugins']], null, 82],
    ['rows at the top put plugins first', { variant: 'rows', position: 'top' }, [['plugins'], ['shortcuts']], null, 82],
    ['rows at the top with shortcuts first', { variant: 'rows', position: 'top', primaryZone: 'shortcuts' }, [['shortcuts'], ['plugins']], null, 82],
    ['split divides at the ratio; full width without a limit', { width: 'full' }, [['shortcuts', 'plugins']], 40, 100],
    ['full width with a limit', { width: 'full', maxWidth: 720 }, [['shortcuts', 'plugins']], 40, 50],
  ];
  it.each(cases)('%s', (_, fields, bars, divider, width) => {
    const m = miniatureLayout(layout(fields));
    expect(m.bars).toEqual(bars);
    expect(m.divider).toBe(divider);
    expect(m.widthPercent).toBeCloseTo(width);
    expect(m.marginPx).toBeCloseTo(3);
  });

  it('draws the zones, the gear on the last bar, the strip of an autohiding bar and the facts', async () => {
    await act(async () => view.root.render(<ThemeMiniature theme={themeInfo('x', 'bundled', { preview: { layout: layout({ variant: 'rows', behavior: 'autohide', width: 'full', maxWidth: 1200 }), appearance: { tokens: { '--pv-bar-bg': '#123456' } } } })} />));
    const mini = $('.settings-miniature') as HTMLElement;
    expect([...mini.querySelectorAll('.settings-miniature-bar')].map((b) => [...b.querySelectorAll('[data-zone]')].map((z) => z.getAttribute('data-zone')))).toEqual([['shortcuts'], ['plugins']]);
    expect(mini.querySelectorAll('.settings-miniature-bar')[1].querySelector('.settings-miniature-gear')).not.toBeNull();
    expect(mini.querySelector('.settings-miniature-strip')).not.toBeNull();
    expect(mini.style.getPropertyValue('--pv-bar-bg')).toBe('#123456');
    expect((mini.querySelector('.settings-miniature-bars') as HTMLElement).style.width).toBe(`${1200 / 14.4}%`);
    const facts = $('.settings-miniature-facts')!;
    expect(facts.textContent).toBe('Bottom · 1200 px · Rows · Auto-hide');
    expect(facts.lastElementChild?.getAttribute('title')).toBe('Hides automatically');
  });

  it('places each zone\u2019s items as the theme aligns them, centred by default', async () => {
    const aligned = (appearance: Record<string, unknown>) => themeInfo('x', 'bundled', { preview: { layout: layout({ variant: 'split' }), appearance } });
    await act(async () => view.root.render(<ThemeMiniature theme={aligned({ shortcutAlign: 'right', pluginAlign: 'left' })} />));
    const zones = () => [...document.querySelectorAll('.settings-miniature-zone')].map((z) => `${z.getAttribute('data-zone')} ${z.getAttribute('data-align')}`);
    expect(zones()).toEqual(['shortcuts right', 'plugins left']);
    await act(async () => view.root.render(<ThemeMiniature theme={aligned({})} />));
    expect(zones()).toEqual(['shortcuts center', 'plugins center']);
  });

  it('marks a drop-in that does not parse with its reason and does not offer it', async () => {
    bridge.answers.list_themes = () => [themeInfo('default', 'bundled', { active: true }), themeInfo('cut', 'dropin', { problem: 'EOF while parsing at line 3 column 0' }), themeInfo('mine', 'dropin')];
    shellStore.setState({ settingsGroup: 'bar/themes' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    const card = (name: string) => $(`[data-theme-name="${name}"]`) as HTMLElement;
    expect(card('cut').hasAttribute('data-theme-broken')).toBe(true);
    expect((card('cut').querySelector('.settings-theme-choose') as HTMLButtonElement).disabled).toBe(true);
    expect(card('cut').querySelector('.settings-miniature')).toBeNull();
    expect(card('cut').textContent).toContain('Broken');
    expect(card('cut').textContent).toContain('EOF while parsing at line 3 column 0');
    expect(card('cut').querySelector('[aria-label^="Delete: "]')).not.toBeNull();
    expect((card('mine').querySelector('.settings-theme-choose') as HTMLButtonElement).disabled).toBe(false);
    expect(card('mine').hasAttribute('data-theme-broken')).toBe(false);
  });

  it('says of a chosen drop-in that does not parse that it gives the default look, on its card and on the colours page, and asks again when its file changes', async () => {
    let problem: string | undefined = 'EOF while parsing at line 1 column 30';
    bridge.answers.list_themes = () => [themeInfo('default', 'bundled'), themeInfo('cut', 'dropin', { active: true, problem })];
    shellStore.setState({ settingsGroup: 'bar/themes', theme: 'cut' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    const meta = () => $('[data-theme-name="cut"] .settings-theme-choose .pv-meta')?.textContent;
    expect(meta()).toBe(englishCatalog['settings.themes.chosenFallback']);
    await act(async () => shellStore.getState().setSettingsGroup('bar/colors'));
    await settle();
    const from = englishCatalog['settings.colors.fromTheme'];
    expect($('#settings-content')?.textContent).toContain(`${from} Default`);
    expect($('#settings-content')?.textContent).not.toContain(`${from} Cut`);
    // The file mended under the same name: the back end sends the look again and the page reads the list again.
    problem = undefined;
    await act(async () => shellStore.getState().bumpThemeVersion());
    await settle();
    expect($('#settings-content')?.textContent).toContain(`${from} Cut`);
  });
});

const plugin = (id: string, fields: Record<string, unknown> = {}) => ({
  id, name: id, description: null, settingsSchema: null, tiles: [{ id: 'main', name: id }], status: 'running', error: null, origin: 'community', version: '1.0.0', update: null, modified: false, blocked: null, ...fields,
});

describe('the plugin pages', () => {
  it('follow installs, removals and state changes without a reload', async () => {
    let listed: unknown[] = [];
    bridge.answers.list_plugins = () => listed;
    shellStore.setState({ settingsGroup: 'plugins' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    expect($('#settings-content')?.textContent).toContain('Nothing installed');
    listed = [plugin('weather', { status: 'starting' })];
    await act(async () => bridge.deliver('store-changed', { reason: 'install', catalogState: 'fresh' }));
    await settle();
    expect($('[data-plugin-state]')?.textContent).toBe('Starting');
    expect($('.settings-installed-nav')?.textContent).toContain('weather');
    listed = [plugin('weather', { status: 'failed', error: 'exit 1' })];
    await act(async () => shellStore.getState().setPluginStatus('weather', { status: 'failed', error: 'exit 1' }));
    await settle();
    expect($('[data-plugin-state]')?.textContent).toBe('Failed');
    expect($('[data-plugin-state]')?.getAttribute('title')).toBe('exit 1');
    listed = [plugin('weather')];
    await act(async () => shellStore.getState().bumpRegistryVersion());
    await settle();
    expect($('[data-plugin-state]')?.textContent).toBe('Running');
    listed = [];
    await act(async () => shellStore.getState().bumpRegistryVersion());
    await settle();
    expect($('.settings-installed-nav')).toBeNull();
    expect($('#settings-content')?.textContent).toContain('Nothing installed');
  });

  it('tells a plugin that waits for the Python runtime on its page', async () => {
    bridge.answers.list_plugins = () => [plugin('weather', { status: 'starting', error: 'waiting for the Python runtime: downloading' })];
    shellStore.setState({ settingsGroup: 'plugins/detail/weather' });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    expect($('[data-plugin-waiting]')?.textContent).toBe('Waiting for the Python runtime — its download and any error are shown under System › Advanced.');
  });
});

describe('the updates block', () => {
  const about = async (state: Record<string, unknown>) => {
    bridge.answers.get_system_settings = () => ({ languages: ['en'], updateChannel: 'app', mcp: { enabled: true, port: 7627 } });
    shellStore.setState({ settingsGroup: 'system/about', updateChannel: 'app', ...state });
    await act(async () => view.root.render(<SettingsPanel />));
    await settle();
    return $('[data-update-state]') as HTMLElement;
  };
  const offer = { version: '0.3.0', notes: 'Fixes.', date: '2026-08-29T08:00:00Z' };

  it('shows the release date and the installer, and offers Install only with an installer', async () => {
    const block = await about({ updateStatus: { state: 'available', ...offer, installer: 'system' }, updateOffer: { ...offer, installer: 'system' } });
    expect(block.querySelector('[data-update-date]')?.textContent).toBe(' Aug 29, 2026');
    expect(block.textContent).toContain('The package is downloaded, verified and opened in the system installer.');
    const install = [...block.querySelectorAll('button')].find((b) => b.textContent === 'Install now') as HTMLElement;
    await act(async () => install.click());
    expect(bridge.emitted.filter((e) => e.event === 'app-update-action').map((e) => e.payload)).toEqual([{ action: 'install', version: '0.3.0' }]);
    await act(async () => shellStore.setState({ updateStatus: { state: 'available', ...offer, installer: null }, updateOffer: { ...offer, installer: null } }));
    expect([...block.querySelectorAll('button')].some((b) => b.textContent === 'Install now')).toBe(false);
    expect(block.textContent).not.toContain('installer');
  });

  it('shows the download as a progress bar, determinate once the size is known', async () => {
    const block = await about({ updateStatus: { state: 'downloading', version: '0.3.0', received: 1048576, total: null } });
    expect((block.querySelector('progress') as HTMLProgressElement).hasAttribute('value')).toBe(false);
    await act(async () => shellStore.setState({ updateStatus: { state: 'downloading', version: '0.3.0', received: 1048576, total: 4194304 } }));
    const bar = block.querySelector('progress') as HTMLProgressElement;
    expect([bar.value, bar.max]).toEqual([1048576, 4194304]);
    expect(block.textContent).toContain('Downloading the update… 1 MB / 4 MB');
  });
});
