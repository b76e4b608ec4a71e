// The settings window's own page (src/settingsMain.tsx) as the host starts it: the boot with the
// settings role, the view drawn once with the state, ready only after it mounted.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { resetApplierForTests } from '../src/theme/applier';
import { resetWriterForTests } from '../src/settings/writer';
import { resetAppVersionForTests } from '../src/settings/window';
import { deferred, FakeBridge, flush, install } from './fakeBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const snapshot = (language: string) => ({
  ...initialShellState(),
  locale: { 'settings.title': `Title in ${language}` },
  language,
  theme: {},
  themeName: 'default',
  plugins: {},
  memoryProbe: null,
});

function host(label: string) {
  const bridge = new FakeBridge(label);
  bridge.answers = {
    get_surface_context: () => ({ role: label, workAreaWidth: 1000, workAreaHeight: 700, settingsOpen: true }),
    get_plugins: () => [],
    get_runtime_status: () => null,
    store_overview: () => ({ entries: [] }),
    get_system_settings: () => ({ languages: ['en', 'de'], updateChannel: 'store', mcp: { enabled: true, port: 7627 }, rendering: { mode: 'auto', startupMode: 'auto', applied: 'native' } }),
    list_plugins: () => [],
    get_monitor_state: () => ({ monitors: [], effectiveId: '', preferredConnected: true }),
    get_reservation_status: () => 'ready',
    'plugin:app|version': () => '1.0.0',
  };
  install(bridge);
  return bridge;
}

beforeEach(() => {
  vi.resetModules();
  shellStore.setState(initialShellState());
  resetApplierForTests();
  resetAppVersionForTests();
  resetWriterForTests();
  configureWrappersForTests({ now: () => 0 });
  document.body.innerHTML = '<div id="root"></div>';
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  install(null);
  vi.restoreAllMocks();
});

const root = () => document.getElementById('root')!;

describe("the settings window's page", () => {
  it('boots as the settings window, draws the view once its state is applied and reports ready after it mounted', async () => {
    const bridge = host('settings');
    const state = deferred<unknown>();
    bridge.answers.get_ui_state = () => state.promise;
    await act(async () => {
      await import('../src/settingsMain');
      await flush();
    });
    // The boot's first requests are out; nothing is drawn before the state.
    for (const command of ['get_surface_context', 'get_ui_state', 'get_plugins', 'get_runtime_status'])
      expect(bridge.commands(command), command).toHaveLength(1);
    expect(bridge.targets.map((t) => t.event)).toContain('surface-settings');
    expect(root().childElementCount).toBe(0);
    expect(bridge.commands('surface_ready')).toHaveLength(0);
    await act(async () => {
      state.resolve(snapshot('de'));
      for (let i = 0; i < 5; i++) await flush();
    });
    // Drawn with the state's texts, and the window's own close button took the focus.
    expect(root().querySelector('#settings-title')?.textContent).toBe('Title in de');
    expect(root().contains(document.activeElement) ? document.activeElement?.tagName : 'outside').toBe('BUTTON');
    expect(bridge.commands('surface_ready')).toHaveLength(1);
    expect(bridge.commands('store_overview')).toHaveLength(1);
    // None of the other windows' boot steps.
    for (const command of ['set_bar_geometry', 'set_input_shape', 'focus_bar', 'get_plugin_ui'])
      expect(bridge.commands(command), command).toHaveLength(0);
  });

  it('draws the view when the boot fails, and never reports ready', async () => {
    const bridge = host('settings');
    bridge.answers.get_ui_state = () => Promise.reject('refused');
    await act(async () => {
      await import('../src/settingsMain');
      for (let i = 0; i < 5; i++) await flush();
    });
    expect(root().querySelector('#settings-title')).not.toBeNull();
    expect(bridge.commands('surface_ready')).toHaveLength(0);
    expect(bridge.commands('ui_log').some((c) => String(c.args.message).includes('refused'))).toBe(true);
  });

  it.each(['bar', 'overlay', 'notifications'])('is no page for the %s window', async (label) => {
    const bridge = host(label);
    await expect(import('../src/settingsMain')).rejects.toThrow(`not the ${label} window's`);
    expect(bridge.calls).toHaveLength(0);
    expect(root().childElementCount).toBe(0);
  });
});
