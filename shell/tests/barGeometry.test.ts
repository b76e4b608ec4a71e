import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { BAR_SETTLE_MS, barViewSettled, computeBarGeometry, startBarGeometryReporter } from '../src/boot/barGeometry';
import { initialShellState, shellStore } from '../src/store';
import { FakeBridge, install } from './fakeBridge';

function box(el: Element, r: { left: number; top: number; width: number; height: number }) {
  el.getBoundingClientRect = () => ({ ...r, right: r.left + r.width, bottom: r.top + r.height, x: r.left, y: r.top, toJSON: () => r }) as DOMRect;
}

const view = { width: 1920, height: 256 };

beforeEach(() => {
  shellStore.setState(initialShellState());
  configureWrappersForTests({ now: () => 0 });
  document.documentElement.style.removeProperty('--pv-work-area-width');
  document.body.innerHTML =
    '<div id="dock" data-bar-dock><div id="a" data-bar-root></div><div id="b" data-bar-root></div></div><div id="zone" data-shortcut-zone></div>';
  // A bottom dock lies at the window's top, the margin below it.
  box(document.getElementById('dock')!, { left: 100.4, top: 0, width: 800.2, height: 40.4 });
  box(document.getElementById('a')!, { left: 100.4, top: 0, width: 300, height: 40.4 });
  box(document.getElementById('b')!, { left: 600, top: 2, width: 300, height: 30 });
  box(document.getElementById('zone')!, { left: 50, top: 12, width: 20, height: 20 });
});
afterEach(() => {
  vi.useRealTimers();
  install(null);
});

describe('the bar geometry report', () => {
  // Every case draws the same dock, widened by the shortcut zone on its left.
  const extent = { x: 50, y: 1, w: 851, h: 41 };
  const topExtent = { ...extent, y: 0 };
  it.each([
    ['full width at the bottom', { position: 'bottom' as const, width: 'full' }, null,
      { position: 'bottom', rect: { x: 100, y: 1, w: 801, h: 41 }, extent, surface: { width: 1920, height: 52 } }],
    ['automatic width spans the work area all the same', { position: 'bottom' as const, width: 'auto' }, '1000px',
      { position: 'bottom', rect: { x: 100, y: 1, w: 801, h: 41 }, extent, surface: { width: 1000, height: 52 } }],
    ['the top edge reaches down to the box bottom', { position: 'top' as const, width: 'full' }, '1280.9px',
      { position: 'top', rect: { x: 100, y: 0, w: 801, h: 41 }, extent: topExtent, surface: { width: 1280, height: 42 } }],
    ['full width within its limit keeps the margin on both sides', { position: 'bottom' as const, width: 'full', maxWidth: 1000, margin: 12 }, null,
      { position: 'bottom', rect: { x: 100, y: 1, w: 801, h: 41 }, extent, surface: { width: 1024, height: 54 } }],
    ['a limit wider than the work area gives the work area', { position: 'bottom' as const, width: 'full', maxWidth: 2400, margin: 12 }, '1280px',
      { position: 'bottom', rect: { x: 100, y: 1, w: 801, h: 41 }, extent, surface: { width: 1280, height: 54 } }],
    ['the limit is no concern of an automatic width', { position: 'bottom' as const, width: 'auto', maxWidth: 500 }, null,
      { position: 'bottom', rect: { x: 100, y: 1, w: 801, h: 41 }, extent, surface: { width: 1920, height: 52 } }],
  ])('%s', (_name, layout, workWidth, expected) => {
    if (workWidth) document.documentElement.style.setProperty('--pv-work-area-width', workWidth);
    expect(computeBarGeometry(document, layout, view)).toEqual(expected);
  });

  it('reserves no room for a slid-out row; the window holds it', () => {
    box(document.getElementById('dock')!, { left: 100, top: 0, width: 800, height: 90 });
    box(document.getElementById('a')!, { left: 100, top: 0, width: 800, height: 40 });
    box(document.getElementById('b')!, { left: 100, top: 48, width: 800, height: 42 });
    document.getElementById('a')!.setAttribute('data-bar-overlay', '');
    expect(computeBarGeometry(document, { position: 'bottom', width: 'full' }, view)).toEqual({
      position: 'bottom', rect: { x: 100, y: 49, w: 800, h: 42 }, extent: { x: 50, y: 1, w: 850, h: 90 }, surface: { width: 1920, height: 101 },
    });
  });

  it('a bottom bar is as tall as its dock and the margin, whatever height its window has now', () => {
    // The window is still as tall as a row that has since shrunk, or not yet as tall as one that grew.
    document.documentElement.style.setProperty('--pv-work-area-height', '1040px');
    for (const height of [30, 256, 600]) {
      expect(computeBarGeometry(document, { position: 'bottom', width: 'full', margin: 6 }, { width: 1920, height })?.surface.height).toBe(48);
    }
    document.documentElement.style.removeProperty('--pv-work-area-height');
  });

  it('a window asked to be taller holds the bottom dock the margin above its bottom', () => {
    expect(computeBarGeometry(document, { position: 'bottom', width: 'full' }, view, 120)).toEqual({
      position: 'bottom', rect: { x: 100, y: 69, w: 801, h: 41 }, extent: { x: 50, y: 69, w: 851, h: 41 }, surface: { width: 1920, height: 120 },
    });
    // A top dock stays where it is; no window is asked to be taller than the work area.
    document.documentElement.style.setProperty('--pv-work-area-height', '100px');
    expect(computeBarGeometry(document, { position: 'top', width: 'full' }, view, 120)?.rect.y).toBe(0);
    expect(computeBarGeometry(document, { position: 'top', width: 'full' }, view, 120)?.surface.height).toBe(100);
    document.documentElement.style.removeProperty('--pv-work-area-height');
  });

  it('the window only grows while the edge and the arrangement stay, and holds the solo bar\'s other row', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge('bar');
    const heights: number[] = [];
    bridge.answers.set_bar_geometry = (args: unknown) => {
      heights.push((args as { surface: { height: number } }).surface.height);
      return null;
    };
    install(bridge);
    const layout = shellStore.getState().layout;
    shellStore.setState({ layout: { ...layout, position: 'bottom', width: 'full', variant: 'split' } });
    const reporter = startBarGeometryReporter();
    const grow = async (height: number) => {
      box(document.getElementById('dock')!, { left: 100.4, top: 0, width: 800.2, height });
      reporter.resend();
      await vi.advanceTimersByTimeAsync(0);
    };
    await vi.advanceTimersByTimeAsync(0);
    await grow(80);
    await grow(40.4);
    expect(heights).toEqual([50, 89, 89]);  // the store's margin is 8, and a row for the frame mark
    // Another arrangement starts again from what the bar needs; a solo bar holds its other row too.
    shellStore.setState({ layout: { ...shellStore.getState().layout, variant: 'solo' } });
    await grow(40.4);
    expect(heights.at(-1)).toBe(50 + 41);
    reporter.stop();
  });

  it('waits until the view is laid out for a new edge', () => {
    const dock = document.getElementById('dock')!;
    dock.setAttribute('data-pv-edge', 'bottom');
    // The store already names the top edge; the dock still sits against the bottom one.
    expect(computeBarGeometry(document, { position: 'top', width: 'full' }, view)).toBeNull();
    dock.setAttribute('data-pv-edge', 'top');
    expect(computeBarGeometry(document, { position: 'top', width: 'full' }, view)?.position).toBe('top');
  });

  it('a hidden root leaves the union of the shown ones; no dock or an empty one sends nothing', () => {
    document.getElementById('a')!.setAttribute('data-bar-hidden', '');
    // The dock still reaches down to its own bottom, 38.4 below the shown row's top.
    expect(computeBarGeometry(document, { position: 'bottom', width: 'full' }, view)?.rect).toEqual({ x: 600, y: 1, w: 300, h: 30 });
    box(document.getElementById('dock')!, { left: 0, top: 0, width: 0, height: 40 });
    document.getElementById('a')!.removeAttribute('data-bar-hidden');
    expect(computeBarGeometry(document, { position: 'bottom', width: 'full' }, view)).toBeNull();
    document.body.innerHTML = '';
    expect(computeBarGeometry(document, { position: 'bottom', width: 'full' }, view)).toBeNull();
  });

  it('sends once per change, retries after a second, pauses while captured and resends on demand', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge('bar');
    const sent: unknown[] = [];
    bridge.answers.set_bar_geometry = (args: unknown) => {
      sent.push(args);
      if (sent.length === 1) throw new Error('busy');
      return null;
    };
    install(bridge);
    const reporter = startBarGeometryReporter();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent.length).toBe(2);
    shellStore.setState({ reordering: true });
    await vi.advanceTimersByTimeAsync(50);
    expect(sent.length).toBe(2);  // nothing it reports changed
    reporter.suspend();
    shellStore.setState({ layout: { ...shellStore.getState().layout, behavior: 'floating' } });
    await vi.advanceTimersByTimeAsync(50);
    expect(sent.length).toBe(2);
    reporter.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.length).toBe(3);  // the behaviour changed meanwhile
    reporter.resend();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.length).toBe(4);
    expect(sent[3]).toEqual(sent[2]);
    reporter.stop();
  });

  it('flush sends a change at once and resolves only once the back end answered it', async () => {
    const bridge = new FakeBridge('bar');
    const sent: unknown[] = [];
    let answer: () => void = () => {};
    bridge.answers.set_bar_geometry = (args: unknown) => {
      sent.push(args);
      return sent.length === 1 ? null : new Promise((resolve) => (answer = () => resolve(null)));
    };
    install(bridge);
    const reporter = startBarGeometryReporter();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent.length).toBe(1);
    box(document.getElementById('dock')!, { left: 100.4, top: 200, width: 900, height: 48 });
    let flushed = false;
    const flushing = reporter.flush().then(() => (flushed = true));
    expect(sent.length).toBe(2);  // sent without waiting for an observer
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(flushed).toBe(false);
    answer();
    await flushing;
    expect(flushed).toBe(true);
    await reporter.flush();  // nothing changed: nothing sent, resolved at once
    expect(sent.length).toBe(2);
    reporter.stop();
  });

  // A full-width bar at the top, 1900 by 44; the window still has the size of an automatic width.
  it.each([
    ['resolves once a slow resize arrives', 1200, true],
    ['gives up at its deadline when the window never gets the size', BAR_SETTLE_MS, false],
  ])('waiting for the window %s', async (_name, resolvedAt, resized) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
    const size = { width: window.innerWidth, height: window.innerHeight };
    const resize = (width: number, height: number) => {
      Object.defineProperty(window, 'innerWidth', { configurable: true, writable: true, value: width });
      Object.defineProperty(window, 'innerHeight', { configurable: true, writable: true, value: height });
    };
    try {
      document.documentElement.style.setProperty('--pv-work-area-width', '1900px');
      for (const id of ['dock', 'a', 'b', 'zone']) box(document.getElementById(id)!, { left: 10, top: 4, width: 283, height: 40 });
      shellStore.setState({ layout: { ...shellStore.getState().layout, position: 'top', width: 'full' } });
      resize(303, 44);
      let settled = false;
      const settling = barViewSettled().then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(resolvedAt - 30);
      expect(settled).toBe(false);  // well past the half second the resize may take under load
      if (resized) resize(1900, 44);
      await vi.advanceTimersByTimeAsync(50);
      expect(settled).toBe(true);
      await settling;
      resize(1900, 44);
      settled = false;
      void barViewSettled().then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(true);  // a window that has the size waits for nothing
    } finally {
      resize(size.width, size.height);
    }
  });
});
