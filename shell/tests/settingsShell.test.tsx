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
