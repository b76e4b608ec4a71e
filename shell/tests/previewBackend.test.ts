import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fixtureBackend, fixtureCall } from '../src/preview/fixture';
import { closeSettings, openSettings, setBarRevealed, showNotice, storeOverview, surfaceReady, toggleSettings } from '../src/ipc/surface';
import { configureWrappersForTests, getManagedPopups, invokeSerial, reportPopupEvent, SERIAL_COMMANDS } from '../src/ipc/wrappers';
import { install } from './fakeBridge';
import { initialShellState, shellStore } from '../src/store';
import { bundledThemeDocuments } from '../src/theme/defaultTheme';

// The preview keeps its sample state for the life of the module, as a page does until reload.
beforeEach(() => {
  fixtureCall('update_config', { path: 'theme', value: 'default' });
});

const call = (command: string, args?: Record<string, unknown>) => () => fixtureCall(command, args);

describe('preview refusals', () => {
  it.each([
    ['an unknown command', call('frobnicate'), 'no browser-dev fixture for command "frobnicate"'],
    ['a bad enum', call('update_config', { path: 'layout.position', value: 'left' }), 'fixture: "layout.position" must be one of top, bottom'],
    ['an unknown path', call('update_config', { path: 'layout.colour', value: 1 }), 'no browser-dev fixture for config path "layout.colour"'],
    ['a short plugin path', call('update_config', { path: 'plugins.demo', value: 1 }), 'fixture: incomplete plugin config path "plugins.demo"'],
    ['a compiled-in theme name', call('save_custom_theme', { name: 'default' }), '"default" is a compiled-in theme and read-only'],
    ['a non-theme import', call('import_theme', { path: '/tmp/x.txt' }), 'invalid theme document: the file contains no theme tokens and no settings block — not a theme document'],
    ['a font source', call('font_list', { source: 'web' }), 'fixture: font source must be "system" or "google"'],
    ['an uninstallable plugin', call('store_install_plugin', { id: 'spotify-lyrics', expectedVersion: '2.1.0', confirmModified: false }), '"spotify-lyrics" cannot be installed on this system (minPlivor)'],
    ['a locally modified plugin', call('store_install_plugin', { id: 'pomodoro', expectedVersion: '2.0.1', confirmModified: false }), '"pomodoro" was modified locally; confirm to replace it (plivor keeps a backup)'],
    ['an outdated expected version', call('store_install_plugin', { id: 'github-notifications', expectedVersion: '1.2.0', confirmModified: false }), '"github-notifications" is listed as 1.3.0, not 1.2.0; refresh the catalog and try again'],
    ['a changed theme listing', call('store_theme_preview', { name: 'nord', expectedCommit: 'x' }), 'listing changed; refresh the store'],
  ])('%s', (_name, run, message) => {
    expect(run).toThrow(message);
  });
});

describe('preview effects', () => {
  it('activating paper applies its tokens and settings and clears the overrides', () => {
    fixtureCall('update_config', { path: 'appearance.tokens', value: { '--pv-accent': '#123456' } });
    fixtureCall('update_config', { path: 'theme', value: 'paper' });
    const paper = bundledThemeDocuments.paper as Record<string, Record<string, unknown>>;
    const s = shellStore.getState();
    expect(s.theme).toBe('paper');
    expect(s.appearance.tokens).toEqual({});
    expect(s.layout.position).toBe(paper.settings['layout.position']);
    expect(s.shortcuts.labels).toBe(paper.settings['shortcuts.labels']);
    expect(document.documentElement.style.getPropertyValue('--pv-bar-bg')).toBe(paper['--pv-bar-bg']);
  });

  it('saves, lists last, exports and deletes a drop-in theme', () => {
    const list = fixtureCall('save_custom_theme', { name: 'mine' }) as Array<{ name: string; source: string; active: boolean }>;
    expect(list.at(-1)).toMatchObject({ name: 'mine', source: 'dropin', active: true });
    expect(fixtureCall('export_theme', { name: 'paper' })).toBe('~/.plivor/themes/export/paper.json');
    fixtureCall('delete_theme', { name: 'mine' });
    expect(shellStore.getState().theme).toBe('default');
    const imported = fixtureCall('import_theme', { path: 'C:\\Themes\\My Theme!.JSON' }) as Array<{ name: string }>;
    expect(imported.map((t) => t.name)).toContain('my-theme');
  });

  it('pins the sample file and folder its file dialog offers, with their names as labels', () => {
    for (const purpose of ['shortcutFile', 'shortcutFolder']) {
      fixtureCall('pin_shortcut', { path: fixtureCall('choose_settings_file', { purpose }) });
    }
    const { pinned, entries } = shellStore.getState().shortcuts;
    expect(pinned.slice(-2).map((p) => p.label)).toEqual(['notes', 'Projects']);
    expect(entries.slice(-2).map((e) => e.path)).toEqual(['/home/preview/Documents/notes.txt', '/home/preview/Projects']);
    expect(fixtureCall('choose_settings_file', { purpose: 'themeImport' })).toBeNull();
  });

  it('lists fonts with limits and reports fetched Google fonts as cached', () => {
    const q = { source: 'google', monospaced: true, limit: 2 };
    expect((fixtureCall('font_list', q) as Array<{ id: string }>).map((f) => f.id)).toEqual(['jetbrains-mono', 'space-mono']);
    fixtureCall('ensure_google_font', { id: 'space-mono' });
    expect((fixtureCall('font_list', q) as Array<{ cached: boolean }>).map((f) => f.cached)).toEqual([false, true]);
    expect(fixtureCall('font_list', { limit: 0 })).toHaveLength(1);
  });

  it('creates a plugin audio entry on first write', () => {
    fixtureCall('update_config', { path: 'audio.plugins.demo.volume', value: 40 });
    expect((fixtureCall('get_audio_settings') as { plugins: Record<string, unknown> }).plugins.demo).toEqual({ volume: 40, muted: false });
  });

  it('lists the store-installed plugins and installs a confirmed one', () => {
    expect((fixtureCall('list_plugins') as Array<{ id: string; update: string | null }>).map((p) => [p.id, p.update])).toEqual([
      ['github-notifications', '1.3.0'],
      ['pomodoro', null],
    ]);
    fixtureCall('store_install_plugin', { id: 'pomodoro', expectedVersion: '2.0.1', confirmModified: true });
    expect(shellStore.getState().pluginUi['pomodoro/main/tile']).toContain('Pomodoro');
    fixtureCall('store_install_theme', { name: 'nord', expectedVersion: '1.0.2' });
    const nord = (fixtureCall('list_themes') as Array<{ name: string; colors: { accent: string } }>).find((t) => t.name === 'nord');
    expect(nord?.colors.accent).toBe('#88c0d0');
  });

  it('keeps the texts English when the language changes', () => {
    fixtureCall('update_config', { path: 'language', value: 'de' });
    expect(shellStore.getState().language).toBe('de');
    expect(document.documentElement.lang).not.toBe('de');
    shellStore.setState({ language: initialShellState().language });
  });
});

describe('the wrappers against the preview back end', () => {
  beforeEach(() => {
    install(null);
    configureWrappersForTests({ loadPreview: async () => fixtureBackend });
  });

  it('shows a notice in the page for its time', async () => {
    vi.useFakeTimers();
    try {
      await showNotice('shortcuts.dropFailed', 500);
      expect(shellStore.getState().notice).toBe('shortcuts.dropFailed');
      vi.advanceTimersByTime(500);
      expect(shellStore.getState().notice).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens the settings inline with their group and closes them', async () => {
    const seen: string[] = [];
    const record = (e: Event) => seen.push(`${e.type} ${JSON.stringify((e as CustomEvent).detail ?? null)}`);
    window.addEventListener('plivor-preview-settings', record);
    window.addEventListener('plivor-preview-settings-close', record);
    try {
      await openSettings('design/themes');
      await toggleSettings();
      await closeSettings();
    } finally {
      window.removeEventListener('plivor-preview-settings', record);
      window.removeEventListener('plivor-preview-settings-close', record);
    }
    expect(seen).toEqual([
      'plivor-preview-settings {"group":"design/themes"}',
      'plivor-preview-settings {"group":"bar"}',
      'plivor-preview-settings-close null',
    ]);
  });

  it('answers the commands of windows it does not have with nothing', async () => {
    const measure = { width: 10, height: 10, generation: 1 };
    for (const command of SERIAL_COMMANDS) {
      const args = command.startsWith('measure_') ? { measure } : {};
      await expect((invokeSerial as (c: string, a: object) => Promise<unknown>)(command, args), command).resolves.toBeNull();
    }
    await expect(getManagedPopups()).resolves.toEqual([]);
    await expect(reportPopupEvent(1, 'shown')).resolves.toBeUndefined();
    await expect(setBarRevealed(true, 100, 40)).resolves.toBeUndefined();
    await expect(surfaceReady(1)).resolves.toBeUndefined();
  });

  it('the store hears the community updates of the newest store answer', async () => {
    shellStore.getState().setCommunityUpdates([]);
    await storeOverview();
    expect(shellStore.getState().communityUpdates.map((e) => e.id)).toEqual(
      (fixtureCall('store_overview') as { entries: Array<{ id: string; update: unknown }> }).entries.filter((e) => e.update).map((e) => e.id),
    );
    expect(shellStore.getState().communityUpdates.length).toBeGreaterThan(0);
  });
});
