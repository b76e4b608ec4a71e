import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { initialShellState, shellStore } from '../src/store';
import {
  CHECK_EVERY_MS, FIRST_CHECK_MS, handleAppUpdateAction, initAppUpdates, requestAppUpdateAction, stopAppUpdatesForTests,
  syncAppUpdateState,
} from '../src/updates/appUpdates';
import { handPreviewBackend } from '../src/ipc';
import { FakeBridge, install } from './fakeBridge';

const offer = (version: string) => ({ version, notes: null, date: '2026-08-29T08:00:00Z', installer: 'system' as const });
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  shellStore.setState(initialShellState());
  bridge = new FakeBridge('bar');
  install(bridge);
  configureWrappersForTests({ now: () => 0 });
});
afterEach(() => {
  stopAppUpdatesForTests();
  vi.useRealTimers();
  install(null);
});

describe('update schedule', () => {
  it('checks 60 s after boot and then every 6 hours', async () => {
    bridge.answers.get_system_settings = () => ({ updateChannel: 'app' });
    bridge.answers.check_update = () => null;
    await initAppUpdates(true);
    const checks = () => bridge.commands('check_update').length;
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    expect(shellStore.getState().updateStatus).toEqual({ state: 'current' });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - 1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks()).toBe(3);
  });

  it('stays idle on the store channel', async () => {
    bridge.answers.get_system_settings = () => ({ updateChannel: 'store' });
    await initAppUpdates(true);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(bridge.commands('check_update')).toHaveLength(0);
    await handleAppUpdateAction({ action: 'check' });
    expect(bridge.commands('check_update')).toHaveLength(0);
  });

  it('logs an unknown channel and schedules nothing', async () => {
    bridge.answers.get_system_settings = () => ({ updateChannel: 'beta' });
    await initAppUpdates(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS * 2);
    expect(bridge.commands('check_update')).toHaveLength(0);
    expect(bridge.commands('ui_log')[0].args).toMatchObject({
      level: 'error',
      message: 'Application updates could not start; restart plivor.',
    });
  });
});

describe('checks and requests', () => {
  beforeEach(() => shellStore.setState({ updateChannel: 'app' }));

  it('keeps the older offer on a failed check and clears it on a current answer', async () => {
    bridge.answers.check_update = () => offer('0.3.0');
    await handleAppUpdateAction({ action: 'check' });
    expect(shellStore.getState().updateStatus.state).toBe('available');
    bridge.answers.check_update = () => Promise.reject('update check failed');
    await handleAppUpdateAction({ action: 'check' });
    expect(shellStore.getState()).toMatchObject({
      updateStatus: { state: 'failed', phase: 'check', message: 'update check failed' },
      updateOffer: offer('0.3.0'),
    });
    bridge.answers.check_update = () => null;
    await handleAppUpdateAction({ action: 'check' });
    expect(shellStore.getState()).toMatchObject({ updateStatus: { state: 'current' }, updateOffer: null });
  });

  it('ignores installs of another version and any request while the terms are pending', async () => {
    shellStore.setState({ updateOffer: offer('0.3.0') });
    await handleAppUpdateAction({ action: 'install', version: '0.2.9' });
    shellStore.setState({ legalRequired: true });
    await handleAppUpdateAction({ action: 'install', version: '0.3.0' });
    expect(bridge.commands('install_update')).toHaveLength(0);
    await expect(handleAppUpdateAction({ nothing: 1 })).rejects.toThrow('Invalid application update request.');
  });

  it('mirrors progress to the settings window only', () => {
    const stop = syncAppUpdateState('bar');
    bridge.emitted = [];
    shellStore.setState({ updateStatus: { state: 'downloading', version: '0.3.0', received: 0, total: null } });
    shellStore.setState({ updateStatus: { state: 'downloading', version: '0.3.0', received: 10, total: 100 } });
    shellStore.setState({ updateStatus: { state: 'installing', version: '0.3.0' } });
    expect(bridge.emitted.map((e) => `${e.target}:${(e.payload as { revision: number }).revision}`)).toEqual([
      'settings:2', 'notifications:2', 'settings:3', 'settings:4', 'notifications:4',
    ]);
    stop();
  });

  it('stages the notifications window before the update card appears, changes or goes, and only then', async () => {
    const notifications = new FakeBridge('notifications');
    install(notifications);
    syncAppUpdateState('notifications');
    await vi.advanceTimersByTimeAsync(0);
    const snap = (revision: number, version: string | null, dismissed: string | null = null) => ({
      revision, updateChannel: 'app', updateStatus: { state: 'current' },
      updateOffer: version ? offer(version) : null, dismissedUpdateVersion: dismissed,
    });
    const staged = () => notifications.commands('stage_notification_update').length;
    const steps: Array<[ReturnType<typeof snap>, number]> = [
      [snap(1, null), 0],
      [snap(2, '0.3.0'), 1],
      [snap(3, '0.4.0'), 2],
      [snap(4, '0.4.0', '0.4.0'), 3],
      [snap(5, null), 3],
    ];
    for (const [s, count] of steps) {
      notifications.deliver('app-update-notifications', s);
      await vi.advanceTimersByTimeAsync(0);
      expect(staged(), `revision ${s.revision}`).toBe(count);
    }
  });

  it('drops a snapshot older than the last one applied', async () => {
    const notifications = new FakeBridge('notifications');
    install(notifications);
    syncAppUpdateState('notifications');
    await vi.advanceTimersByTimeAsync(0);
    const snap = (revision: number, version: string) => ({
      revision, updateChannel: 'app', updateStatus: { state: 'current' }, updateOffer: offer(version), dismissedUpdateVersion: null,
    });
    notifications.deliver('app-update-notifications', snap(3, '0.3.0'));
    await vi.advanceTimersByTimeAsync(0);
    notifications.deliver('app-update-notifications', snap(2, '0.2.0'));
    await vi.advanceTimersByTimeAsync(0);
    expect(shellStore.getState().updateOffer?.version).toBe('0.3.0');
    expect(notifications.emitted).toEqual([{ event: 'app-update-snapshot', payload: null, target: 'bar' }]);
  });
});

describe('update requests', () => {
  it('reach the bar as app-update-action from another window; in the preview the bar handles them in place', async () => {
    shellStore.setState({ updateChannel: 'app', updateOffer: offer('9.0.0') });
    const settings = new FakeBridge('settings');
    install(settings);
    await requestAppUpdateAction({ action: 'dismiss', version: '9.0.0' });
    expect(settings.emitted).toEqual([{ event: 'app-update-action', payload: { action: 'dismiss', version: '9.0.0' }, target: 'bar' }]);
    expect(shellStore.getState().dismissedUpdateVersion).toBeNull();

    // The preview: no host, one page, which is the bar.
    install(null);
    const asked: string[] = [];
    handPreviewBackend(async () => ({ invoke: async (command: string) => (asked.push(command), command === 'check_update' ? null : {}) }) as never);
    const stop = syncAppUpdateState('bar');
    await requestAppUpdateAction({ action: 'dismiss', version: '9.0.0' });
    expect(shellStore.getState().dismissedUpdateVersion).toBe('9.0.0');
    await requestAppUpdateAction({ action: 'check' });
    expect(asked).toContain('check_update');
    stop();
  });
});
