import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { bootWindow, firstDraw, installFileDrop, installGlobalErrorHandlers } from '../src/boot/boot';
import { initialShellState, shellStore } from '../src/store';
import { resetApplierForTests } from '../src/theme/applier';
import { stopAppUpdatesForTests } from '../src/updates/appUpdates';
import { deferred, FakeBridge, flush, install } from './fakeBridge';

class DropBridge extends FakeBridge {}

const snapshot = () => {
  const s = initialShellState();
  return { ...s, locale: {}, theme: {}, themeName: 'default', plugins: {}, memoryProbe: null };
};

let bridge: DropBridge;
beforeEach(() => {
  shellStore.setState(initialShellState());
  resetApplierForTests();
  document.body.innerHTML = '<div data-shortcut-zone></div>';
  configureWrappersForTests({ now: () => 0 });
});
afterEach(() => {
  stopAppUpdatesForTests();
  install(null);
});

function host(label: string) {
  bridge = new DropBridge(label);
  bridge.answers.get_surface_context = () => ({ role: label, workAreaWidth: 1000, workAreaHeight: 700, settingsOpen: false });
  bridge.answers.get_ui_state = () => snapshot();
  bridge.answers.store_overview = () => ({ entries: [{ id: 'a', update: { toVersion: '2' } }, { id: 'b', update: null }] });
  bridge.answers.get_system_settings = () => ({ updateChannel: 'store' });
  install(bridge);
  return bridge;
}

describe('boot order', () => {
  it('reports ready only after the views mounted, with settings-open from the early event', async () => {
    host('bar');
    const context = deferred<unknown>();
    bridge.answers.get_surface_context = () => context.promise;
    const mounted = deferred<void>();
    const booted = bootWindow('bar', mounted.promise);
    await flush();
    bridge.deliver('settings-open-changed', true);
    context.resolve({ role: 'bar', workAreaWidth: 1000, workAreaHeight: 700, settingsOpen: false });
    await flush();
    await flush();
    expect(shellStore.getState().settingsOpen).toBe(true);
    expect(document.documentElement.style.getPropertyValue('--pv-work-area-width')).toBe('1000px');
    expect(document.documentElement.hasAttribute('data-pv-composited')).toBe(false);
    expect(bridge.commands('surface_ready')).toHaveLength(0);
    mounted.resolve();
    await booted;
    expect(bridge.commands('surface_ready')).toHaveLength(1);
    expect(shellStore.getState().communityUpdates.map((e) => e.id)).toEqual(['a']);
    // A compositing manager came: the context says so, and translucent surfaces show the desktop.
    bridge.answers.get_surface_context = () => ({ role: 'bar', workAreaWidth: 1000, workAreaHeight: 700, settingsOpen: true, composited: true });
    bridge.deliver('surface-context-changed', null);
    await flush();
    await flush();
    expect(document.documentElement.hasAttribute('data-pv-composited')).toBe(true);
  });

  it('asks for the state with the context, in one round trip, and applies it after the context', async () => {
    host('bar');
    const context = deferred<unknown>();
    bridge.answers.get_surface_context = () => context.promise;
    bridge.answers.get_ui_state = () => ({ ...snapshot(), themeName: 'paper' });
    let applied = 0;
    const booted = bootWindow('bar', Promise.resolve(), () => applied++);
    await flush();
    // The whole state is on its way before the context's answer, behind the context's request.
    const sent = bridge.commands().map((c) => c.command);
    expect(sent.indexOf('get_surface_context')).toBeLessThan(sent.indexOf('get_ui_state'));
    for (const command of ['get_ui_state', 'get_plugins', 'get_plugin_ui', 'get_runtime_status'])
      expect(bridge.commands(command)).toHaveLength(1);
    expect(shellStore.getState().theme).toBe('default');
    expect(applied).toBe(0);
    context.resolve({ role: 'bar', workAreaWidth: 1000, workAreaHeight: 700, settingsOpen: false });
    await booted;
    expect(shellStore.getState().theme).toBe('paper');
    expect(applied).toBe(1);
    expect(bridge.commands('get_ui_state')).toHaveLength(1);
  });

  it('lets the held events go with the state when the context fails', async () => {
    host('bar');
    bridge.answers.get_surface_context = () => Promise.reject('no context');
    let applied = 0;
    await expect(bootWindow('bar', Promise.resolve(), () => applied++)).rejects.toBe('no context');
    bridge.deliver('theme-changed', { theme: {}, themeName: 'terminal' });
    await flush();
    expect(shellStore.getState().theme).toBe('terminal');
    // A failed boot draws the bar through its own rejection, not through the state.
    expect(applied).toBe(0);
  });

  it('never reports ready when the snapshot is refused', async () => {
    host('notifications');
    bridge.answers.get_ui_state = () => Promise.reject('refused');
    await expect(bootWindow('notifications', Promise.resolve())).rejects.toBe('refused');
    expect(bridge.commands('surface_ready')).toHaveLength(0);
  });
});

describe('the keyboard', () => {
  it('is asked for by a primary press anywhere on the bar while the bar has it not, but not by the gear\u2019s', async () => {
    host('bar');
    await bootWindow('bar', Promise.resolve());
    document.body.innerHTML = '<div data-bar-dock><span data-bar-tile></span><button data-keeps-keyboard><svg></svg></button></div>';
    const press = (selector: string, button = 0) =>
      document.querySelector(selector)!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, composed: true, button }));
    press('svg');
    press('[data-bar-tile]', 2);
    await flush();
    expect(bridge.commands('focus_bar')).toHaveLength(0);
    for (const selector of ['[data-bar-tile]', '[data-bar-dock]']) {
      const before = bridge.commands('focus_bar').length;
      press(selector);
      await flush();
      expect(bridge.commands('focus_bar').length).toBeGreaterThan(before);
    }
    // Once the bar has the keyboard a press asks nothing.
    document.querySelector<HTMLElement>('button')!.focus();
    const before = bridge.commands('focus_bar').length;
    press('[data-bar-tile]');
    await flush();
    expect(bridge.commands('focus_bar')).toHaveLength(before);
  });
});

describe('first draw', () => {
  it('draws the bar once its state is applied or its boot failed, and every other window at once', async () => {
    for (const role of ['overlay', 'settings', 'notifications'] as const)
      expect(firstDraw(role, new Promise(() => {}), new Promise(() => {}))).toBeNull();
    const applied = deferred<void>();
    let drawn = false;
    void firstDraw('bar', applied.promise, new Promise(() => {}))!.then(() => (drawn = true));
    await flush();
    expect(drawn).toBe(false);
    applied.resolve();
    await flush();
    expect(drawn).toBe(true);
    const failed = deferred<void>();
    let drawnAfterFailure = false;
    void firstDraw('bar', new Promise(() => {}), failed.promise)!.then(() => (drawnAfterFailure = true));
    failed.resolve();  // main.tsx's boot promise resolves once its failure is reported
    await flush();
    expect(drawnAfterFailure).toBe(true);
  });
});

describe('file drops', () => {
  it('pins every dropped path in order and shows the failure notice once', async () => {
    host('bar');
    bridge.answers.pin_shortcut = ({ path }) => (path === '/b' ? Promise.reject('already pinned') : null);
    installFileDrop('bar');
    bridge.drop!({ type: 'over', position: { x: 0, y: 0 } });
    expect(shellStore.getState()).toMatchObject({ fileDrag: true, dropActive: true });
    bridge.drop!({ type: 'drop', position: { x: 0, y: 0 }, paths: ['/a', '/b', '/c'] });
    await flush();
    await flush();
    expect(bridge.commands('pin_shortcut').map((c) => c.args.path)).toEqual(['/a', '/b', '/c']);
    expect(bridge.commands('show_notice').map((c) => c.args)).toEqual([{ key: 'shortcuts.dropFailed', ttlMs: 3000 }]);
    expect(shellStore.getState()).toMatchObject({ fileDrag: false, dropActive: false });
  });

  it('in the settings window keeps a dropped theme file for import and pins nothing', async () => {
    host('settings');
    installFileDrop('settings');
    bridge.drop!({ type: 'drop', position: { x: 0, y: 0 }, paths: ['/x/a.png', '/x/b.JSON'] });
    await flush();
    expect(shellStore.getState().themeImportPath).toBe('/x/b.JSON');
    expect(bridge.commands('pin_shortcut')).toHaveLength(0);
  });

  it('ends a drag that left without a leave event on Escape', () => {
    host('bar');
    installFileDrop('bar');
    bridge.drop!({ type: 'enter', position: { x: 0, y: 0 } });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(shellStore.getState().fileDrag).toBe(false);
  });
});

describe('page errors', () => {
  it('logs a thrown error as an error and the resize-loop notice as debug', async () => {
    const b = host('bar');
    installGlobalErrorHandlers();
    const raise = (init: ErrorEventInit) => window.dispatchEvent(new ErrorEvent('error', { filename: 'plivor://localhost/index.html', lineno: 0, ...init }));
    raise({ message: 'ResizeObserver loop completed with undelivered notifications.' });
    raise({ message: 'ResizeObserver loop limit exceeded' });
    raise({ message: 'Uncaught TypeError: x is undefined', error: new TypeError('x is undefined') });
    raise({ message: 'ResizeObserver loop completed with undelivered notifications.', error: new Error('thrown by a script') });
    await flush();
    expect(b.commands('ui_log').map((c) => [c.args.level, String(c.args.message).split('\n')[0]])).toEqual([
      ['debug', 'ResizeObserver loop completed with undelivered notifications.'],
      ['debug', 'ResizeObserver loop limit exceeded'],
      ['error', 'TypeError: x is undefined'],
      ['error', 'Error: thrown by a script'],
    ]);
  });
});
