import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTOHIDE_HIDE_DELAY_MS, revealDurationMs, startBarReveal } from '../src/boot/barReveal';
import { collectInputRects } from '../src/boot/inputShape';
import { pointerTracker } from '../src/boot/pointerTracker';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { initialShellState, shellStore } from '../src/store';
import { FakeBridge, install } from './fakeBridge';

describe('the reveal duration', () => {
  it.each([
    ['150ms', false, 150],
    ['0.2s', false, 200],
    [' 99.6ms ', false, 100],
    ['', false, 180],
    [null, false, 180],
    ['fast', false, 180],
    ['-5ms', false, 180],
    ['150ms', true, 0],
  ])('%s (reduced motion %s) is %d ms', (token, reduced, expected) => {
    expect(revealDurationMs(token, reduced)).toBe(expected);
  });
});

describe('the autohide reveal state', () => {
  let sent: Array<[boolean, number, number]>;
  let stop: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    configureWrappersForTests({ now: () => 0 });
    shellStore.setState({ ...initialShellState(), layout: { ...initialShellState().layout, behavior: 'autohide' } });
    pointerTracker.feed(null);
    sent = [];
    stop = startBarReveal({ send: async (...a) => void sent.push(a), duration: () => 180 });
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it('hides 400 ms after nothing holds it and rises when the pointer reaches its strip', async () => {
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS - 1);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([[false, 180, 8]]);
    expect(shellStore.getState().barRevealed).toBe(false);
    pointerTracker.feed([10, 3]);
    expect(sent.at(-1)).toEqual([true, 180, 8]);
    // Leaving and coming back within the delay keeps it up.
    pointerTracker.feed(null);
    await vi.advanceTimersByTimeAsync(200);
    pointerTracker.feed([12, 3]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(2);
    pointerTracker.feed(null);
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS);
    expect(sent.at(-1)).toEqual([false, 180, 8]);
  });

  it('hides once the host says the pointer left, though the page heard no leave', async () => {
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS);
    document.documentElement.dispatchEvent(new Event('pointerenter'));
    expect(sent.at(-1)).toEqual([true, 180, 8]);
    pointerTracker.feed([10, 3]);
    // The input region went away under the pointer: no pointerleave, only the sample.
    pointerTracker.feed(null);
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS);
    expect(sent.at(-1)).toEqual([false, 180, 8]);
  });

  it.each([
    ['a flyout', { openFlyout: 'plugin:a:t' }],
    ['the settings window', { settingsOpen: true }],
    ['reordering', { reordering: true }],
    ['a file drag', { fileDrag: true }],
    ['another behaviour', { layout: { ...initialShellState().layout, behavior: 'reserve' as const } }],
  ])('%s holds the bar revealed', async (_name, held) => {
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS);
    shellStore.setState(held);
    expect(sent.at(-1)?.[0]).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent.at(-1)?.[0]).toBe(true);
  });

  it('sends through the command with the bar window as caller', async () => {
    stop();
    const bridge = new FakeBridge('bar');
    install(bridge);
    stop = startBarReveal({ duration: () => 0 });
    await vi.advanceTimersByTimeAsync(AUTOHIDE_HIDE_DELAY_MS);
    expect(bridge.calls.filter((c) => c.command === 'set_bar_revealed').map((c) => c.args)).toEqual([
      { revealed: false, durationMs: 0, visibleHeight: 8 },
    ]);
    install(null);
  });
});

describe('the hidden bar hot zone', () => {
  it.each([
    ['bottom', { x: 0, y: 0, w: 300, h: 8 }],
    ['top', { x: 0, y: 32, w: 300, h: 8 }],
  ] as const)('a %s bar takes the pointer over its visible strip', (edge, strip) => {
    // The dock fills the window here; the strip is its edge left on the screen.
    document.body.innerHTML = '<div data-bar-dock></div>';
    const dock = document.querySelector('[data-bar-dock]')!;
    dock.getBoundingClientRect = () => ({ left: 0, top: 0, width: 300, height: 40, right: 300, bottom: 40, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect;
    const view = { width: 300, height: 40 };
    expect(collectInputRects(document, { autohide: true, reordering: false, view, hidden: { edge, strip: 8 } })).toEqual([strip]);
  });
});
