import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { bootWindow, installFileDrop, installGlobalErrorHandlers } from '../src/boot/boot';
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
    expect(bridge.commands('surface_ready')).toHaveLength(0);
    mounted.resolve();
    await booted;
    expect(bridge.commands('surface_ready')).toHaveLength(1);
    expect(shellStore.getState().communityUpdates.map((e) => e.id)).toEqual(['a']);
  });

  it('never reports ready when the snapshot is refused', async () => {
    host('notifications');
    bridge.answers.get_ui_state = () => Promise.reject('refused');
    await expect(bootWindow('notifications', Promise.resolve())).rejects.toBe('refused');
    expect(bridge.commands('surface_ready')).toHaveLength(0);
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
