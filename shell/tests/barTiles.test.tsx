// The bar's tiles as the host's events leave them: a failed plugin's tile shows the failed state
// (not its dead instance's last render) and closes its flyout; unlisted tiles keep the order in
// which the host registered their plugins, also when a plugin restarts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { BarView } from '../src/views/BarView';
import { initialShellState, shellStore } from '../src/store';
import { requestSnapshot } from '../src/store/subscriptions';
import { tileRegistry } from '../src/plugins/tileRegistry';
import { reorderShortcuts, reorderTiles } from '../src/views/barReorder';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import type { PluginRegistryEntry } from '../src/ipc/payloads';
import { FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';

// Counts the bar's own renders: the dock renders whenever the bar does.
const barRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('../src/views/ShortcutDock', () => ({
  ShortcutDock: () => {
    barRenders.count += 1;
    return null;
  },
}));

const entry = (pluginId: string, tiles: Array<{ id: string; hasFlyout?: boolean }>): PluginRegistryEntry => ({
  pluginId,
  name: pluginId,
  settingsSchema: null,
  tiles: tiles.map((t) => ({ name: t.id, ...t })),
});

function snapshot(overrides: Record<string, unknown> = {}) {
  const s = initialShellState();
  return {
    locale: {}, language: 'en', theme: {}, themeName: 'default', layout: s.layout, zOrder: 'top',
    appearance: s.appearance, popups: s.popups, settingsWindow: s.settingsWindow, shortcuts: s.shortcuts,
    pluginsHidden: [], pluginsDeactivated: [], effects: s.effects, pluginOrder: [], plugins: {},
    legalRequired: false, memoryProbe: null, ...overrides,
  };
}

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    tileRegistry.clear();
    bridge = new FakeBridge('bar');
    install(bridge);
    configureWrappersForTests({ now: () => 0 });
  },
});
afterEach(() => install(null));

async function boot(plugins: PluginRegistryEntry[], items: unknown[] = [], ui: Record<string, unknown> = {}) {
  bridge.answers.get_ui_state = () => snapshot(ui);
  bridge.answers.get_plugins = () => plugins;
  bridge.answers.get_plugin_ui = () => items;
  bridge.answers.get_runtime_status = () => ({ state: 'ready' });
  await requestSnapshot('bar').apply();
  await act(async () => view.root.render(<BarView />));
}
const deliver = async (event: string, payload: unknown) => {
  await act(async () => {
    bridge.deliver(event, payload);
    await flush();
  });
};
const tile = (key: string) => view.container.querySelector<HTMLElement>(`[data-tile-id="${key}"]`)!;
const rendered = (key: string) => tile(key).querySelector('[data-plugin-id]') !== null;
const order = () => [...view.container.querySelectorAll('[data-bar-tile]')].map((el) => el.getAttribute('data-tile-id'));

describe('a failed plugin on the bar', () => {
  const giveUp = 'SyntaxError: invalid syntax \u2014 5 consecutive failures, giving up until the plugin folder changes';
  beforeEach(async () => {
    await boot(
      [entry('demo', [{ id: 'clock', hasFlyout: true }, { id: 'date' }]), entry('other', [{ id: 'main' }])],
      [
        { pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>12:00</b>' },
        { pluginId: 'other', tileId: 'main', target: 'tile', html: '<b>ok</b>' },
      ],
    );
  });

  it.each([
    ['given up', giveUp],
    ['waiting out a backoff', 'plugin closed stdout (process exit or crash) \u2014 restarting in 2s (2 of 5 consecutive failures)'],
  ])('%s: every tile of the plugin shows the failed state with the reason, the others stay', async (_name, error) => {
    expect(rendered('plugin:demo:clock')).toBe(true);
    await deliver('plugin-status', { pluginId: 'demo', status: 'failed', error });
    for (const key of ['plugin:demo:clock', 'plugin:demo:date']) {
      expect(tile(key).getAttribute('data-plugin-status')).toBe('failed');
      expect(tile(key).textContent).toBe('Plugin failed \u2014 check its log');
      expect(tile(key).getAttribute('data-pv-tooltip')).toBe(error);
      expect(rendered(key)).toBe(false);
      expect(tile(key).hasAttribute('data-tile-flyout')).toBe(false);
    }
    expect(rendered('plugin:other:main')).toBe(true);
    expect(tile('plugin:other:main').hasAttribute('data-plugin-status')).toBe(false);
  });

  it('sends nothing to the dead plugin, closes its open flyout, and shows its render again once it runs', async () => {
    await act(async () => shellStore.getState().openPinnedFlyout('plugin:demo:clock', { left: 0, top: 0, width: 10, height: 10 }));
    expect(shellStore.getState().openFlyout).toBe('plugin:demo:clock');
    await deliver('plugin-status', { pluginId: 'demo', status: 'failed', error: giveUp });
    expect(shellStore.getState().openFlyout).toBeNull();
    expect(bridge.commands('close_flyout')).toHaveLength(1);
    await act(async () => tile('plugin:demo:clock').click());
    await flush();
    expect(bridge.commands('plugin_action')).toHaveLength(0);
    expect(bridge.commands('open_flyout')).toHaveLength(0);

    // Its folder changed: a new instance starts and runs.
    await deliver('plugin-added', entry('demo', [{ id: 'clock', hasFlyout: true }, { id: 'date' }]));
    await deliver('plugin-status', { pluginId: 'demo', status: 'starting', error: null });
    await deliver('plugin-status', { pluginId: 'demo', status: 'running', error: null });
    expect(tile('plugin:demo:clock').hasAttribute('data-plugin-status')).toBe(false);
    expect(rendered('plugin:demo:clock')).toBe(true);
    expect(tile('plugin:demo:clock').hasAttribute('data-tile-flyout')).toBe(true);
  });
});

describe('the order of unlisted tiles', () => {
  it('is the order of get_plugins, keeps a restarted plugin in place and puts a new one last', async () => {
    await boot([entry('kilo', [{ id: 'a' }]), entry('alpha', [{ id: 'b' }, { id: 'c' }]), entry('echo', [{ id: 'd' }])]);
    const first = ['plugin:kilo:a', 'plugin:alpha:b', 'plugin:alpha:c', 'plugin:echo:d'];
    expect(order()).toEqual(first);
    // A restart registers the same plugin again.
    await deliver('plugin-added', entry('kilo', [{ id: 'a' }]));
    await deliver('plugin-added', entry('alpha', [{ id: 'b' }, { id: 'c' }]));
    expect(order()).toEqual(first);
    await deliver('plugin-added', entry('bravo', [{ id: 'e' }]));
    expect(order()).toEqual([...first, 'plugin:bravo:e']);
    // A plugin that left and came back arrives last; a listed tile still goes first.
    await deliver('plugin-removed', { pluginId: 'kilo' });
    await deliver('plugin-added', entry('kilo', [{ id: 'a' }]));
    await deliver('plugin-order-changed', { order: ['plugin:echo:d'] });
    expect(order()).toEqual(['plugin:echo:d', 'plugin:alpha:b', 'plugin:alpha:c', 'plugin:bravo:e', 'plugin:kilo:a']);
  });
});

describe('a new pass of one tile', () => {
  it('renders that tile again and leaves the bar and the other tiles alone', async () => {
    await boot(
      [entry('demo', [{ id: 'clock' }]), entry('other', [{ id: 'main' }])],
      [
        { pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>12:00</b>' },
        { pluginId: 'other', tileId: 'main', target: 'tile', html: '<b>ok</b>' },
      ],
    );
    const content = (key: string) =>
      tile(key).querySelector('[data-plugin-id]')!.shadowRoot!.querySelector('.pv-root')!;
    const other = content('plugin:other:main');
    const before = barRenders.count;
    bridge.answers.take_plugin_ui = () => [{ pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>12:01</b>' }];
    await deliver('plugin-ui-bar', {});
    expect(content('plugin:demo:clock').textContent).toBe('12:01');
    expect(content('plugin:other:main')).toBe(other);
    expect(barRenders.count).toBe(before);
    // The bar itself still follows what it shows: a hidden tile goes.
    await deliver('plugin-status', { pluginId: 'other', status: 'failed', error: 'gone' });
    expect(barRenders.count).toBeGreaterThan(before);
  });
});

describe('the items a doorbell carries', () => {
  it('show without a take, and a hand-out that arrives after a newer one is dropped', async () => {
    await boot([entry('demo', [{ id: 'clock' }])], [{ pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>a</b>', seq: 1 }]);
    const text = () => tile('plugin:demo:clock').querySelector('[data-plugin-id]')!.shadowRoot!.querySelector('.pv-root')!.textContent;
    expect(text()).toBe('a');
    let takes = 0;
    bridge.answers.take_plugin_ui = () => {
      takes += 1;
      return [{ pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>late</b>', seq: 2 }];
    };
    await deliver('plugin-ui-bar', { items: [{ pluginId: 'demo', tileId: 'clock', target: 'tile', html: '<b>b</b>', seq: 3 }] });
    expect(text()).toBe('b');
    expect(takes).toBe(0);
    // A take answered after that doorbell holds an older hand-out.
    await deliver('plugin-ui-bar', {});
    expect(takes).toBe(1);
    expect(text()).toBe('b');
  });
});

describe('reordering on the bar', () => {
  const shown = () => order().filter((k): k is string => k !== null);
  it('moves a shown tile inside pluginOrder, hidden and unlisted tiles kept, and puts it back when the write fails', async () => {
    await boot([entry('a', [{ id: 'x' }]), entry('b', [{ id: 'x' }]), entry('c', [{ id: 'x' }])], [], {
      pluginOrder: ['plugin:a:x', 'plugin:gone:x', 'plugin:b:x'],
      pluginsHidden: ['plugin:b:x'],
    });
    expect(shown()).toEqual(['plugin:a:x', 'plugin:c:x']);
    // The unlisted tile shows last: the written order lists it there.
    await act(async () => reorderTiles(shown(), 1, 0));
    expect(bridge.commands('update_config').at(-1)?.args).toEqual({
      path: 'pluginOrder',
      value: ['plugin:c:x', 'plugin:gone:x', 'plugin:b:x', 'plugin:a:x'],
    });
    expect(shown()).toEqual(['plugin:c:x', 'plugin:a:x']);
    bridge.answers.update_config = () => {
      throw new Error('failed to access config path');
    };
    const written = shellStore.getState().pluginOrder;
    const moving = reorderTiles(shown(), 0, 1);
    // Shown at once, before the write answers.
    expect(shellStore.getState().pluginOrder[0]).toBe('plugin:a:x');
    await act(async () => moving);
    expect(shellStore.getState().pluginOrder).toEqual(written);
    expect(shown()).toEqual(['plugin:c:x', 'plugin:a:x']);
  });

  it('moves a pinned shortcut with its configured entry', async () => {
    await boot([]);
    const pin = (id: string) => ({ id, label: id, icons: [] });
    shellStore.getState().setShortcuts({ ...shellStore.getState().shortcuts, pinned: [pin('p'), pin('q')], entries: [{ id: 'p', path: '/p' }, { id: 'q', path: '/q' }] });
    await act(async () => reorderShortcuts(0, 1));
    expect(bridge.commands('update_config').at(-1)?.args).toEqual({ path: 'shortcuts.pinned', value: [{ id: 'q', path: '/q' }, { id: 'p', path: '/p' }] });
    expect(shellStore.getState().shortcuts.pinned.map((p) => p.id)).toEqual(['q', 'p']);
  });
});
