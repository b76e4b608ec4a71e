import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { collectInputRects, collectPaintedRects, startInputShapeReports, startInputShapeReporter } from '../src/boot/inputShape';
import { initialShellState, shellStore } from '../src/store';
import { FakeBridge, install } from './fakeBridge';
import { opaqueHexColor } from '../src/theme/colors';

function box(el: Element, r: { left: number; top: number; width: number; height: number }) {
  el.getBoundingClientRect = () => ({ ...r, right: r.left + r.width, bottom: r.top + r.height, x: r.left, y: r.top, toJSON: () => r }) as DOMRect;
}

beforeEach(() => {
  shellStore.setState(initialShellState());
  configureWrappersForTests({ now: () => 0 });
  document.body.innerHTML = '<div id="root" data-input-region data-bar-root></div><span id="tile" data-input-region></span><i id="empty" data-input-region></i>';
  box(document.getElementById('root')!, { left: 10.5, top: 2.2, width: 100.1, height: 30 });
  box(document.getElementById('tile')!, { left: 0, top: 0, width: 8, height: 8 });
  box(document.getElementById('empty')!, { left: 0, top: 0, width: 0, height: 8 });
});
afterEach(() => {
  vi.useRealTimers();
  install(null);
});

describe('the bar input regions', () => {
  const view = { width: 300, height: 40 };
  it.each([
    ['grown by a pixel, empty boxes skipped', { autohide: false, reordering: false },
      [{ x: 9, y: 1, w: 103, h: 32 }, { x: -1, y: -1, w: 10, h: 10 }]],
    ['a risen autohide bar takes clicks over its root', { autohide: true, reordering: false },
      [{ x: 9, y: 1, w: 103, h: 32 }, { x: -1, y: -1, w: 10, h: 10 }]],
    ['a hidden autohide bar leaves its root out (no dock here: no strip)', { autohide: true, reordering: false, hidden: { edge: 'bottom' as const, strip: 8 } },
      [{ x: -1, y: -1, w: 10, h: 10 }]],
    ['reordering covers the whole window', { autohide: true, reordering: true, hidden: { edge: 'bottom' as const, strip: 8 } },
      [{ x: -1, y: -1, w: 10, h: 10 }, { x: 0, y: 0, w: 300, h: 40 }]],
  ])('%s', (_name, options, expected) => {
    expect(collectInputRects(document, { ...options, view })).toEqual(expected);
  });

  it.each([
    ['bottom' as const, { x: 660, y: 72, w: 600, h: 8 }],
    ['top' as const, { x: 660, y: 112, w: 600, h: 8 }],
  ])('a hidden %s bar in a window wider and taller than it takes the pointer over its dock\'s edge only', (edge, strip) => {
    document.body.innerHTML = '<div id="dock" data-bar-dock data-input-region><div id="row" data-bar-root data-input-region></div></div>';
    box(document.getElementById('dock')!, { left: 660, top: 72, width: 600, height: 48 });
    box(document.getElementById('row')!, { left: 660, top: 72, width: 600, height: 48 });
    const rects = collectInputRects(document, { autohide: true, reordering: false, view: { width: 1920, height: 130 }, edge, hidden: { edge, strip: 8 } });
    expect(rects[0]).toEqual(strip);
    expect(rects.slice(1)).toEqual([{ x: 659, y: 71, w: 602, h: 50 }]);  // the dock; its row is left out
  });

  it('reports once per change and retries a failed report after a second', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge('bar');
    let calls = 0;
    bridge.answers.set_input_shape = () => {
      calls += 1;
      if (calls === 1) throw new Error('busy');
      return null;
    };
    install(bridge);
    const stop = startInputShapeReporter();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toBe(2);
    shellStore.setState({ reordering: false });
    await vi.advanceTimersByTimeAsync(50);
    expect(calls).toBe(2);
    stop();
  });
});

describe('the gap of a risen autohide bar', () => {
  // A dock 30 high, 10 away from the screen edge of a window 40 high.
  it.each([
    ['bottom', 0, { x: 9, y: 30, w: 102, h: 10 }],
    ['top', 10, { x: 9, y: 0, w: 102, h: 10 }],
  ] as const)('at the %s edge keeps the pointer on its way to the edge', (edge, top, gap) => {
    document.body.innerHTML = '<div id="dock" data-bar-dock data-input-region data-bar-root></div>';
    box(document.getElementById('dock')!, { left: 10, top, width: 100, height: 30 });
    const view = { width: 300, height: 40 };
    expect(collectInputRects(document, { autohide: true, reordering: false, view, edge })).toEqual([
      { x: 9, y: top - 1, w: 102, h: 32 },
      gap,
    ]);
    // It is drawn, so that it takes the pointer where no compositing manager blends the window.
    expect(collectPaintedRects(document, { autohide: true, reordering: false, view, edge })).toEqual([
      { x: 10, y: top, w: 100, h: 30 },
      { ...gap, x: 10, w: 100 },
    ]);
    // Not while it reserves or floats.
    expect(collectInputRects(document, { autohide: false, reordering: false, view, edge })).toHaveLength(1);
    expect(collectPaintedRects(document, { autohide: false, reordering: false, view, edge })).toHaveLength(1);
  });
});

describe('the dock region', () => {
  it('is the union of its shown roots once one is hidden', () => {
    document.body.innerHTML =
      '<div id="dock" data-bar-dock data-input-region><div id="a" data-bar-root></div><div id="b" data-bar-root data-bar-hidden></div></div>';
    box(document.getElementById('dock')!, { left: 0, top: 0, width: 500, height: 40 });
    box(document.getElementById('a')!, { left: 10, top: 4, width: 100, height: 30 });
    box(document.getElementById('b')!, { left: 300, top: 4, width: 100, height: 30 });
    expect(collectInputRects(document, { autohide: false, reordering: false, view: { width: 500, height: 40 } })).toEqual([
      { x: 9, y: 3, w: 102, h: 32 },
    ]);
  });
});

describe('the drawn region of a bar laid out wider than its window', () => {
  it('is cut to the window', () => {
    document.body.innerHTML = '<div id="dock" data-bar-dock data-input-region data-bar-root></div>';
    // The page laid the dock out 600 wide; the window is still 400 wide.
    box(document.getElementById('dock')!, { left: 0, top: 10, width: 600, height: 30 });
    const view = { width: 400, height: 40 };
    expect(collectPaintedRects(document, { autohide: false, reordering: false, view, edge: 'bottom' })).toEqual([{ x: 0, y: 10, w: 400, h: 30 }]);
  });

  it('a row that falls between pixels is drawn from its first whole pixel to its last', () => {
    document.body.innerHTML = '<div id="dock" data-bar-dock><div id="row" data-bar-root></div></div>';
    box(document.getElementById('row')!, { left: 100.5, top: 1, width: 300, height: 30 });
    expect(collectPaintedRects(document, { autohide: false, reordering: false, view: { width: 1920, height: 40 }, edge: 'bottom' }))
      .toEqual([{ x: 101, y: 1, w: 299, h: 30 }]);
  });

  it('a changed region comes with the frame mark it waits for, each in a colour of its own; the first and blended ones do not', async () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="dock" data-bar-dock data-input-region><div id="row" data-bar-root></div></div>';
    const row = document.getElementById('row')!;
    box(row, { left: 0, top: 1, width: 300, height: 30 });
    const bridge = new FakeBridge('bar');
    const sent: { painted: unknown[]; mark?: unknown; markColor?: string }[] = [];
    bridge.answers.set_input_shape = (args) => {
      sent.push(args as (typeof sent)[number]);
      return null;
    };
    install(bridge);
    const reports = startInputShapeReports();
    try {
      await vi.advanceTimersByTimeAsync(0);
      expect(sent.length).toBe(1);
      expect(sent[0].mark).toBeUndefined();
      for (const width of [100, 500]) {
        box(row, { left: 0, top: 1, width, height: 30 });
        reports.resend();
        await vi.advanceTimersByTimeAsync(0);
        expect(sent.at(-1)!.painted).toEqual([{ x: 0, y: 1, w: width, h: 30 }]);
        // A bottom bar's mark lies just above its dock, in the dock's layer, outside the drawn parts.
        expect(sent.at(-1)!.mark).toEqual({ x: 0, y: 0, w: 1, h: 1 });
        const mark = document.querySelector<HTMLElement>('[data-frame-mark]')!;
        expect(mark.parentElement?.id).toBe('dock');
        expect(mark.style.top).toBe('-1px');
        expect(sent.at(-1)!.markColor).toMatch(/^#[0-9a-f]{6}$/);
      }
      expect(sent[1].markColor).not.toBe(sent[2].markColor);
      document.documentElement.setAttribute('data-pv-composited', '');
      box(row, { left: 0, top: 1, width: 200, height: 30 });
      reports.resend();
      await vi.advanceTimersByTimeAsync(0);
      expect(sent.length).toBe(4);
      expect(sent[3].mark).toBeUndefined();
    } finally {
      document.documentElement.removeAttribute('data-pv-composited');
      reports.stop();
    }
  });
});

describe('the colour under the bar', () => {
  it.each([
    ['rgb(20, 21, 23)', '#141517'],
    ['rgb(255 0 128)', '#ff0080'],
    ['rgba(20, 21, 23, 1)', '#141517'],
    ['color(srgb 0.0784 0.5 1)', '#1480ff'],
    ['color(srgb 0.1 0.2 0.3 / 100%)', '#1a334d'],
    ['rgba(20, 21, 23, 0.5)', null],
    ['color(srgb 0.1 0.2 0.3 / 0.4)', null],
    ['rgba(0, 0, 0, 0)', null],
    ['transparent', null],
    ['color(display-p3 1 0 0)', null],
  ])('%s is %s', (css, hex) => {
    expect(opaqueHexColor(css)).toBe(hex);
  });

  it('is the bar\u2019s opaque background, sent with the drawn region', async () => {
    vi.useFakeTimers();
    document.body.innerHTML =
      '<div data-bar-dock data-input-region><div id="row" data-bar-root style="background: rgb(1, 2, 3)"></div></div>';
    box(document.getElementById('row')!, { left: 0, top: 0, width: 100, height: 30 });
    const bridge = new FakeBridge('bar');
    const sent: unknown[] = [];
    bridge.answers.set_input_shape = (args) => {
      sent.push(args);
      return null;
    };
    install(bridge);
    const stop = startInputShapeReporter();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([expect.objectContaining({ fill: '#010203' })]);
    stop();
  });
});
