import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { captureTargets, handleCapture, handleCaptureRelease, handleUiCommand, SELF_RELEASE_MS, setCaptureReporter } from '../src/capture/captureHooks';
import { initialShellState, shellStore } from '../src/store';
import { FakeBridge, flush, install } from './fakeBridge';

let bridge: FakeBridge;
const replies = () => bridge.commands('bar_reply').map((c) => c.args.reply as Record<string, unknown>);

beforeEach(() => {
  shellStore.setState(initialShellState());
  bridge = new FakeBridge('bar');
  install(bridge);
  configureWrappersForTests({ now: () => 0 });
  document.body.innerHTML = `
    <div data-bar-dock>
      <div data-capture="panel"></div><div data-capture="panel" id="second"></div>
      <div data-tile-id="plugin:demo:clock" id="outer"><div data-tile-id="plugin:demo:clock" id="inner"></div></div>
      <span data-shortcut-id="s1"></span>
    </div>`;
  const tile = document.getElementById('outer')!;
  tile.getBoundingClientRect = () => ({ left: 10, top: 10, width: 40, height: 20, right: 50, bottom: 30, x: 10, y: 10, toJSON() {} }) as DOMRect;
});
afterEach(() => install(null));

describe('capture targets', () => {
  it('keys the dock, the first capture mark, the outermost tile and shortcuts in order', () => {
    const map = captureTargets();
    expect([...map.keys()]).toEqual(['bar', 'panel', 'plugin:demo:clock', 'shortcut:s1']);
    expect(map.get('plugin:demo:clock')?.id).toBe('outer');
    expect(map.get('panel')?.id).toBe('');
  });

  it('answers an unknown target with every other key', async () => {
    await handleCapture({ id: 1, target: 'nothing' });
    expect(replies()).toEqual([{ id: 1, error: 'unknown-target', targets: ['bar', 'panel', 'plugin:demo:clock', 'shortcut:s1'] }]);
  });

  it('sends no reply when the release arrives during the paint wait, and resumes the reporter', async () => {
    const events: string[] = [];
    setCaptureReporter({ suspend: () => events.push('suspend'), resume: () => events.push('resume') });
    const capture = handleCapture({ id: 2, target: 'panel' });
    await flush();
    handleCaptureRelease(2);
    await capture;
    expect(replies()).toEqual([]);
    expect(events).toEqual(['suspend', 'resume']);
  });
});

describe('UI actions', () => {
  it('refuses to open a flyout while dragging and lists the flyout after opening one', async () => {
    shellStore.getState().setReordering(true);
    await handleUiCommand({ id: 11, action: 'open_flyout', tileId: 'plugin:demo:clock' }, 'bar');
    shellStore.getState().setReordering(false);
    await handleUiCommand({ id: 12, action: 'open_flyout', tileId: 'plugin:demo:clock' }, 'bar');
    await handleUiCommand({ id: 13, action: 'open_overlay' }, 'bar');
    await handleUiCommand({ id: 14, action: 'close_flyout' }, 'bar');
    const r = replies();
    expect(r[0].error).toBe('a drag is in progress; drop the item or press Escape and retry');
    expect(r[1].error).toBeUndefined();
    expect(r[1].targets).toContain('flyout');
    expect(bridge.commands('open_flyout')[0].args).toEqual({ tileId: 'plugin:demo:clock', mode: 'pinned', trigger: { x: 10, y: 10, w: 40, h: 20 } });
    expect(r[2].error).toBe('the secondary row requires the solo layout; select solo before opening overlay');
    expect(r[3].targets).not.toContain('flyout');
  });

  it('answers ui-action-failed when the overlay command fails', async () => {
    bridge.answers.close_flyout = () => Promise.reject('overlay gone');
    await handleUiCommand({ id: 15, action: 'close_flyout' }, 'bar');
    expect(replies()[0]).toMatchObject({ id: 15, error: 'ui-action-failed' });
  });
});

describe('capture mode', () => {
  it('replies with the id as a number and lets go of the subject on its own 5 s later, with a log line', async () => {
    vi.useFakeTimers();
    try {
      const events: string[] = [];
      setCaptureReporter({ suspend: () => events.push('suspend'), resume: () => events.push('resume') });
      const capture = handleCapture({ id: 7, target: 'panel' });
      await vi.advanceTimersByTimeAsync(100);
      await capture;
      expect(replies()).toHaveLength(1);
      expect(replies()[0].id).toBe(7);
      expect(events).toEqual(['suspend']);
      await vi.advanceTimersByTimeAsync(SELF_RELEASE_MS - 200);
      expect(events).toEqual(['suspend']);
      await vi.advanceTimersByTimeAsync(200);
      expect(events).toEqual(['suspend', 'resume']);
      expect(bridge.commands('ui_log').map((c) => c.args)).toContainEqual(
        expect.objectContaining({ level: 'warn', message: 'capture mode ended without a release; restoring the subject', fields: { id: 7 } }),
      );
      // The release that comes after changes nothing.
      handleCaptureRelease(7);
      expect(events).toEqual(['suspend', 'resume']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('settles the bar before it measures: a pending geometry report goes out first', async () => {
    const events: string[] = [];
    let settled: () => void = () => {};
    setCaptureReporter({
      settle: () => {
        events.push('settle');
        return new Promise<void>((resolve) => (settled = resolve));
      },
      suspend: () => events.push('suspend'),
      resume: () => events.push('resume'),
    });
    const capture = handleCapture({ id: 9, target: 'panel' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(events).toEqual(['settle']);
    expect(replies()).toHaveLength(0);
    settled();
    await capture;
    expect(events).toEqual(['settle', 'suspend']);
    expect(replies()[0]).toMatchObject({ id: 9 });
    handleCaptureRelease(9);
  });

  it('a release in time stops the self-release', async () => {
    vi.useFakeTimers();
    try {
      const events: string[] = [];
      setCaptureReporter({ suspend: () => events.push('suspend'), resume: () => events.push('resume') });
      const capture = handleCapture({ id: 8, target: 'panel' });
      await vi.advanceTimersByTimeAsync(100);
      await capture;
      handleCaptureRelease(8);
      await vi.advanceTimersByTimeAsync(SELF_RELEASE_MS * 2);
      expect(events).toEqual(['suspend', 'resume']);
      expect(bridge.commands('ui_log')).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
