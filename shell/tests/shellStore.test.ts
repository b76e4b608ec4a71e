import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { initialShellState, popupTtl, shellStore } from '../src/store';
import { requestSnapshot } from '../src/store/subscriptions';
import { readDividerRatio, readHoverPeekDelay, readMagnifyScale, readMaxWidth } from '../src/store/valueRules';
import { resetApplierForTests } from '../src/theme/applier';
import { tileRegistry } from '../src/plugins/tileRegistry';
import { deferred, FakeBridge, flush, install } from './fakeBridge';

const layout = (position: string) => ({ ...initialShellState().layout, position });

function snapshot(overrides: Record<string, unknown> = {}) {
  const s = initialShellState();
  return {
    locale: {}, language: 'en', theme: {}, themeName: 'default', layout: layout('bottom'), zOrder: 'top',
    appearance: s.appearance, popups: s.popups, settingsWindow: s.settingsWindow, shortcuts: s.shortcuts,
    pluginsHidden: [], pluginsDeactivated: [], effects: s.effects, pluginOrder: [], plugins: {},
    legalRequired: false, memoryProbe: null, ...overrides,
  };
}

let bridge: FakeBridge;
beforeEach(() => {
  shellStore.setState(initialShellState());
  tileRegistry.clear();
  resetApplierForTests();
  bridge = new FakeBridge('bar');
  install(bridge);
  configureWrappersForTests({ now: () => 0 });
});
afterEach(() => install(null));

describe('first snapshot and the replay of early events', () => {
  it('applies events that arrive during get_ui_state after the snapshot, in arrival order', async () => {
    const ui = deferred<unknown>();
    bridge.answers.get_ui_state = () => ui.promise;
    bridge.answers.get_runtime_status = () => ({ state: 'ready' });
    const booted = requestSnapshot('bar').apply();
    await flush();
    bridge.deliver('layout-changed', { layout: layout('top') });
    bridge.deliver('z-order-changed', { zOrder: 'bottom' });
    bridge.deliver('layout-changed', { layout: { ...layout('top'), variant: 'solo' } });
    expect(shellStore.getState().layout.position).toBe('bottom');
    ui.resolve(snapshot());
    await booted;
    const s = shellStore.getState();
    expect(s.layout).toMatchObject({ position: 'top', variant: 'solo' });
    expect(s.zOrder).toBe('bottom');
    // Live events run at once after the gate opened.
    bridge.deliver('z-order-changed', { zOrder: 'top' });
    expect(shellStore.getState().zOrder).toBe('top');
  });

  // The host takes a window's requests in order, so the state may be asked for before the
  // registrations are answered: one round trip instead of two.
  it('asks for the state right behind the registrations, before their answers', async () => {
    const registered = deferred<void>();
    bridge.registrationsAnswered = registered.promise;
    bridge.answers.get_ui_state = () => snapshot({ zOrder: 'bottom' });
    const booted = requestSnapshot('bar').apply();
    await flush();
    const order = bridge.calls.map((c) => c.command);
    const firstAsk = order.indexOf('get_ui_state');
    expect(firstAsk).toBeGreaterThan(0);
    expect(order.lastIndexOf('plugin:event|listen')).toBeLessThan(firstAsk);
    expect(shellStore.getState().zOrder).toBe('top');  // nothing applied before the registrations
    registered.resolve();
    await booted;
    expect(shellStore.getState().zOrder).toBe('bottom');
  });

  it('still replays the held events when a snapshot step fails', async () => {
    const ui = deferred<unknown>();
    bridge.answers.get_ui_state = () => ui.promise;
    const booted = requestSnapshot('settings').apply();
    await flush();
    bridge.deliver('legal-changed', { required: true });
    ui.reject('get_ui_state refused');
    await expect(booted).rejects.toBe('get_ui_state refused');
    expect(shellStore.getState().legalRequired).toBe(true);
  });

  it('keeps the newest shortcuts answer when answers return in reverse order', async () => {
    bridge.answers.get_ui_state = () => snapshot();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    bridge.answers.get_shortcuts = () => answers[n++].promise;
    await requestSnapshot('bar').apply();
    bridge.deliver('shortcuts-changed', null);
    bridge.deliver('shortcuts-changed', null);
    const view = (labels: string) => ({ ...initialShellState().shortcuts, labels });
    answers[1].resolve(view('below'));
    await flush();
    answers[0].resolve(view('hidden'));
    await flush();
    expect(shellStore.getState().shortcuts.labels).toBe('below');
  });

  it('shows the runtime failure notice once per failure', async () => {
    bridge.answers.get_ui_state = () => snapshot();
    await requestSnapshot('bar').apply();
    const failed = { state: 'failed', message: 'x', kind: 'other' };
    bridge.deliver('runtime-status', failed);
    bridge.deliver('runtime-status', failed);
    bridge.deliver('runtime-status', { state: 'ready' });
    bridge.deliver('runtime-status', failed);
    await flush();
    expect(bridge.commands('show_notice').map((c) => c.args.key)).toEqual([
      'settings.system.runtimeFailedNotice',
      'settings.system.runtimeFailedNotice',
    ]);
  });

  // A window that loads after a plugin was given up hears no event of it: the registry says so,
  // and a status event held behind the snapshot still comes after it.
  it('takes each plugin\'s status from the registry, then from the events held behind it', async () => {
    const plugins = deferred<unknown>();
    bridge.answers.get_ui_state = () => snapshot();
    bridge.answers.get_plugins = () => plugins.promise;
    const booted = requestSnapshot('bar').apply();
    await flush();
    bridge.deliver('plugin-status', { pluginId: 'later', status: 'running', error: null });
    const tiles = [{ id: 'main', name: 'Main' }];
    plugins.resolve([
      { pluginId: 'broken', name: 'Broken', settingsSchema: null, tiles, status: 'failed', error: 'gave up' },
      { pluginId: 'later', name: 'Later', settingsSchema: null, tiles, status: 'starting', error: null },
      { pluginId: 'old', name: 'Old host', settingsSchema: null, tiles },
    ]);
    await booted;
    expect(shellStore.getState().pluginStatus).toEqual({
      broken: { status: 'failed', error: 'gave up' },
      later: { status: 'running', error: null },
    });
  });

  it('drops the tiles, HTML and open flyout of a tile a plugin no longer declares', async () => {
    bridge.answers.get_ui_state = () => snapshot();
    bridge.answers.get_plugins = () => [
      { pluginId: 'demo', name: 'Demo', settingsSchema: null, tiles: [{ id: 'clock', name: 'Clock' }, { id: 'weather', name: 'Weather' }] },
    ];
    bridge.answers.get_plugin_ui = () => [{ pluginId: 'demo', tileId: 'weather', target: 'tile', html: '<b>sun</b>' }];
    await requestSnapshot('bar').apply();
    expect(shellStore.getState().pluginUi).toEqual({ 'demo/weather/tile': '<b>sun</b>' });
    shellStore.setState({ openFlyout: 'plugin:demo:weather', flyoutMode: 'pinned' });
    bridge.deliver('plugin-added', { pluginId: 'demo', name: 'Demo', settingsSchema: null, tiles: [{ id: 'clock', name: 'Clock' }] });
    const s = shellStore.getState();
    expect(s.pluginUi).toEqual({});
    expect(s.openFlyout).toBeNull();
    expect(tileRegistry.list().map((t) => t.id)).toEqual(['plugin:demo:clock']);
  });
});

describe('popup queue', () => {
  const item = (n: number, extra = {}) => ({ pluginId: 'p', tileId: 't', html: `h${n}`, ...extra });

  it('shows five, queues the rest and promotes with a fresh time on dismiss', () => {
    const s = () => shellStore.getState();
    for (let i = 1; i <= 6; i++) s().enqueuePopup(item(i), 100);
    expect(s().popupQueue.visible.map((p) => p.html)).toEqual(['h1', 'h2', 'h3', 'h4', 'h5']);
    expect(s().popupQueue.queued.map((p) => p.html)).toEqual(['h6']);
    s().dismissPopup(s().popupQueue.visible[0].id, 900);
    expect(s().popupQueue.visible.map((p) => [p.html, p.shownAtMs])).toEqual([
      ['h2', 100], ['h3', 100], ['h4', 100], ['h5', 100], ['h6', 900],
    ]);
  });

  it('drops the oldest waiting popup when 50 are held and logs once per 30 s', async () => {
    const s = () => shellStore.getState();
    const tell = (html: string) => bridge.deliver('plugin-ui', { pluginId: 'p', tileId: 't', target: 'popup', html });
    install(bridge);
    const notifications = new FakeBridge('notifications');
    notifications.answers.get_ui_state = () => snapshot();
    install(notifications);
    bridge = notifications;
    await requestSnapshot('notifications').apply();
    for (let i = 1; i <= 52; i++) tell(`h${i}`);
    await flush();
    expect(s().popupQueue.visible).toHaveLength(5);
    expect(s().popupQueue.queued).toHaveLength(45);
    expect(s().popupQueue.queued[0].html).toBe('h8');
    const warnings = notifications.commands('ui_log').filter((c) => c.args.level === 'warn');
    expect(warnings).toHaveLength(1);
    expect(warnings[0].args).toMatchObject({ pluginId: 'p', message: 'popup queue reached 50 items; the oldest waiting popup was discarded' });
  });

  it('updates a managed popup in place and ignores new popups while disabled', () => {
    const s = () => shellStore.getState();
    s().enqueuePopup(item(1, { instanceId: 101, ttlMs: 5000 }), 1);
    s().enqueuePopup(item(2), 1);
    s().enqueuePopup(item(3, { instanceId: 101, ttlMs: 500 }), 2);
    expect(s().popupQueue.visible.map((p) => [p.id, p.html, p.ttlMs, p.shownAtMs])).toEqual([[1, 'h3', 1000, 1], [2, 'h2', null, 1]]);
    s().setPopups({ enabled: false, position: 'top-left' });
    const before = s().popupQueue;
    expect(before.visible).toEqual([]);
    s().enqueuePopup(item(4), 3);
    expect(s().popupQueue).toBe(before);
  });
});

describe('value rules', () => {
  it.each([
    ['popup ttl 500', popupTtl(500), 1000],
    ['popup ttl 999999', popupTtl(999_999), 120_000],
    ['popup ttl missing', popupTtl(undefined), null],
    ['divider 0.95', readDividerRatio(0.95), 0.85],
    ['divider NaN', readDividerRatio(Number.NaN), 0.5],
    ['divider text', readDividerRatio('0.3'), 0.5],
    ['peek delay 50', readHoverPeekDelay(50), 100],
    ['peek delay missing', readHoverPeekDelay(undefined), 400],
    ['peek delay 2500.4', readHoverPeekDelay(2500.4), 2000],
    ['max width 150', readMaxWidth(150), 400],
    ['max width 0', readMaxWidth(0), 0],
    ['max width above the slider', readMaxWidth(5000, 1920.7), 1920],
    ['magnify disabled', readMagnifyScale(false, 1.4), 1],
    ['magnify 2', readMagnifyScale(true, 2), 1.6],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('flyouts', () => {
  it('refuses a hidden trigger and a pinned flyout while reordering', () => {
    const s = () => shellStore.getState();
    s().peekFlyout('a', { left: -500, top: 0, width: 10, height: 10 });
    expect(s().openFlyout).toBeNull();
    s().setReordering(true);
    expect(s().openPinnedFlyout('a', { left: 10, top: 10, width: 10, height: 10 })).toBe(false);
    s().setReordering(false);
    expect(s().openPinnedFlyout('a', { left: 10, top: 10, width: 10, height: 10 })).toBe(true);
    expect(s().flyoutMode).toBe('pinned');
  });
});
