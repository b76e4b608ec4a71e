import { beforeEach, describe, expect, it } from 'vitest';
import { roundedRects } from '../src/boot/paintedShape';
import { emptyOverlay, listenOverlaySurface, overlayReducer, paintedParts, pinArgs, shownHtml } from '../src/views/overlaySurface';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { FakeBridge, flush, install } from './fakeBridge';
import type { FlyoutRequest } from '../src/ipc/contract';
import { flyoutMeasure, menuMeasure, notificationMeasure, spacing, tooltipMeasure } from '../src/views/overlayMeasures';

beforeEach(() => {
  for (const name of ['--pv-space-m', '--pv-bar-pad-y', '--pv-space-l', '--pv-space-s'])
    document.documentElement.style.removeProperty(name);
});

describe('the overlay measures', () => {
  it('fall back to the theme defaults when the spacings resolve to nothing', () => {
    expect(flyoutMeasure(3, { width: 299.2, height: 200 })).toEqual({ generation: 3, width: 300, height: 200, inset: 8, gap: 14, pointerReserve: 0 });
    expect(menuMeasure(4, { width: 120.5, height: 80 })).toEqual({ generation: 4, width: 121, height: 80, inset: 8 });
    expect(tooltipMeasure(5, { width: 40, height: 17.1 })).toEqual({ generation: 5, width: 40, height: 18, inset: 8, gap: 8 });
    expect(notificationMeasure({ width: 360, height: 119.5 }, null)).toEqual({ popup: { width: 360, height: 120 }, notice: null, edgeInset: 20, gap: 12 });
  });

  // A part taller than a window can be is drawn cut to its window and scrolls inside.
  it('never ask for more than a window can be', () => {
    const huge = { width: 300, height: 480_000.5 };
    expect(flyoutMeasure(1, huge)).toMatchObject({ width: 300, height: 16384 });
    expect(menuMeasure(1, { width: 20_000, height: 9 })).toMatchObject({ width: 16384, height: 9 });
    expect(tooltipMeasure(1, huge)).toMatchObject({ height: 16384 });
    expect(notificationMeasure(huge, huge)).toMatchObject({ popup: { height: 16384 }, notice: { height: 16384 } });
  });

  it('read the theme spacings in px or rem', () => {
    document.documentElement.style.setProperty('--pv-space-m', '0.75rem');
    document.documentElement.style.setProperty('--pv-bar-pad-y', '5px');
    expect(spacing('--pv-space-m', 8)).toBe(12);
    expect(flyoutMeasure(1, { width: 1, height: 1 })).toMatchObject({ inset: 12, gap: 17 });
    document.documentElement.style.setProperty('--pv-space-m', 'calc(nonsense)');
    expect(spacing('--pv-space-m', 8)).toBe(8);
  });
});

describe('the parts the overlay draws', () => {
  const part = (html: string, box: { left: number; top: number; width: number; height: number }) => {
    const holder = document.createElement('div');
    holder.innerHTML = html;
    const el = holder.firstElementChild as HTMLElement;
    el.getBoundingClientRect = () =>
      ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height, toJSON: () => box }) as DOMRect;
    return el;
  };
  it('are its flyout, menus and tooltips once placed, each covered to whole pixels', () => {
    const root = document.createElement('div');
    root.append(
      part('<div class="pv-menu"></div>', { left: 8, top: 8, width: 180.4, height: 160 }),
      part('<div class="pv-menu pv-submenu"></div>', { left: 188.4, top: 70.5, width: 160, height: 40 }),
      part('<div class="pv-flyout surface-flyout"></div>', { left: 0, top: 0, width: 300, height: 200 }),
      part('<div class="pv-tooltip"></div>', { left: 3, top: 4, width: 50, height: 20 }),
      part('<div class="pv-own-tooltip"></div>', { left: 60, top: 4, width: 50, height: 20 }),
      // Not yet placed, without area, or not a part at all: left out.
      part('<div class="pv-menu" style="visibility: hidden"></div>', { left: 0, top: 0, width: 180, height: 160 }),
      part('<div class="pv-tooltip"></div>', { left: 5, top: 5, width: 0, height: 20 }),
      part('<div class="pv-faint"></div>', { left: 5, top: 5, width: 10, height: 20 }),
    );
    document.body.append(root);
    expect(paintedParts(root)).toEqual([
      { x: 8, y: 8, w: 181, h: 160 },
      { x: 188, y: 70, w: 161, h: 41 },
      { x: 0, y: 0, w: 300, h: 200 },
      { x: 3, y: 4, w: 50, h: 20 },
      { x: 60, y: 4, w: 50, h: 20 },
    ]);
    root.remove();
    expect(paintedParts(document.createElement('div'))).toEqual([]);
  });
});

describe('a drawn part with rounded corners', () => {
  it('is cut row by row at its corners, and whole between them', () => {
    const rects = roundedRects({ left: 10, top: 20, width: 40, height: 30 }, [6, 6, 6, 6]);
    // The first row lies well inside the corners, the middle spans the box, the last mirrors the first.
    expect(rects[0]).toEqual({ x: 14, y: 20, w: 32, h: 1 });
    expect(rects.find((r) => r.w === 40)).toEqual({ x: 10, y: 24, w: 40, h: 22 });
    expect(rects.at(-1)).toEqual({ x: 14, y: 49, w: 32, h: 1 });
    // Every row of the box is covered once, within it.
    const rows = rects.flatMap((r) => Array.from({ length: r.h }, (_, i) => r.y + i));
    expect(rows).toEqual(Array.from({ length: 30 }, (_, i) => 20 + i));
    expect(rects.every((r) => r.x >= 10 && r.x + r.w <= 50)).toBe(true);
    // Square corners leave the box whole; a radius beyond half the box is held to it.
    expect(roundedRects({ left: 0.5, top: 0, width: 9, height: 4 }, [0, 0, 0, 0])).toEqual([{ x: 0, y: 0, w: 10, h: 4 }]);
    expect(roundedRects({ left: 0, top: 0, width: 8, height: 8 }, [99, 0, 0, 0])[0].x).toBeGreaterThan(0);
    expect(roundedRects({ left: 0, top: 0, width: 0, height: 8 }, [0, 0, 0, 0])).toEqual([]);
  });
});

describe('the overlay state', () => {
  const flyout = (generation: number) => ({ generation, tileId: 'plugin:clock:main', mode: 'peek' as const, preserveContent: false });
  it('takes placements of its own generation only, and a close of an older one leaves a newer flyout', () => {
    let s = overlayReducer(emptyOverlay(), { name: 'surface-flyout', payload: flyout(5) });
    s = overlayReducer(s, { name: 'overlay-placement', payload: { generation: 4, direction: 'up', pointerX: 1, x: 1, y: 1 } });
    expect(s.flyoutAt).toBeNull();
    s = overlayReducer(s, { name: 'overlay-placement', payload: { generation: 5, direction: 'up', pointerX: 1, x: 2, y: 3 } });
    expect(s.flyoutAt?.x).toBe(2);
    s = overlayReducer(s, { name: 'flyout-closed', payload: flyout(4) });
    expect(s.flyout?.generation).toBe(5);
    s = overlayReducer(s, { name: 'flyout-closed', payload: flyout(5) });
    expect(s.flyout).toBeNull();
    s = overlayReducer(s, { name: 'surface-tooltip', payload: { generation: 6, text: 'hint' } });
    s = overlayReducer(s, { name: 'tooltip-placement', payload: { generation: 6, side: 'top', x: 0, y: 0 } });
    expect(s.tooltipAt?.side).toBe('top');
    s = overlayReducer(s, { name: 'tooltip-closed', payload: null });
    expect(s.tooltip).toBeNull();
  });
});

describe('the overlay flyout exchange', () => {
  const request = (generation: number, extra: Partial<FlyoutRequest> = {}) => ({
    generation, tileId: 'plugin:clock:main', mode: 'peek' as const, preserveContent: false, ...extra,
  });
  const placed = (generation: number) => ({ name: 'overlay-placement' as const, payload: { generation, direction: 'up' as const, pointerX: 1, x: 2, y: 3 } });
  const open = (payload: unknown, s = emptyOverlay()) => overlayReducer(s, { name: 'surface-flyout', payload });

  it('ignores a flyout older than the one it shows, or of its generation for another tile or after its close', () => {
    const s = open({ ...request(5), content: { hover: '<p>h</p>', flyout: null } });
    expect(open(request(4), s)).toBe(s);
    expect(open(request(5, { tileId: 'plugin:other:main' }), s)).toBe(s);
    const closed = overlayReducer(s, { name: 'flyout-closed', payload: request(5) });
    expect(open(request(5), closed).flyout).toBeNull();
    expect(open(request(6), closed).flyout?.generation).toBe(6);
  });

  it('keeps its placement through a pin that preserves the content and a replay, and measures again after a replacing pin', () => {
    let s = overlayReducer(open({ ...request(7), content: { hover: '<p>h</p>', flyout: '<p>f</p>' } }), placed(7));
    const epoch = s.epoch;
    const kept = open(request(7, { mode: 'pinned', preserveContent: true }), s);
    expect([kept.flyoutAt?.x, kept.epoch, kept.content.flyout]).toEqual([2, epoch, '<p>f</p>']);
    const replay = open({ ...request(7), content: { hover: '<p>h2</p>', flyout: '<p>f</p>' } }, s);
    expect([replay.flyoutAt?.x, replay.epoch, replay.content.hover]).toEqual([2, epoch, '<p>h2</p>']);
    s = open(request(7, { mode: 'pinned' }), s);
    expect([s.flyoutAt, s.epoch, s.flyout?.mode]).toEqual([null, epoch + 1, 'pinned']);
  });

  it('shows a peek from its hover HTML and a pinned flyout from its flyout HTML, each falling back to the other', () => {
    expect(shownHtml('peek', { hover: 'h', flyout: 'f' })).toBe('h');
    expect(shownHtml('peek', { hover: null, flyout: 'f' })).toBe('f');
    expect(shownHtml('pinned', { hover: 'h', flyout: 'f' })).toBe('f');
    expect(shownHtml('pinned', { hover: 'h', flyout: null })).toBe('h');
  });

  it('pins a peek of its own generation, replacing the content when it differs or embeds a frame', () => {
    const s = open({ ...request(3), content: { hover: 'same', flyout: 'same' } });
    expect(pinArgs(s)).toEqual({ generation: 3, replaceContent: false });
    expect(pinArgs(s, 2)).toBeNull();
    expect(pinArgs(open({ ...request(3), content: { hover: 'h', flyout: 'f' } }))).toEqual({ generation: 3, replaceContent: true });
    expect(pinArgs(open({ ...request(3), content: { hover: null, flyout: '<IFRAME src=x>' } }))?.replaceContent).toBe(true);
    expect(pinArgs(open(request(3, { mode: 'pinned' })))).toBeNull();
  });

  it('takes pulled plugin UI only for the flyout it shows', () => {
    const s = open(request(9));
    const item = (generation: number, tileId = 'main', target = 'flyout') => ({ name: 'plugin-ui-item' as const, payload: { pluginId: 'clock', tileId, target, html: 'new', generation } });
    expect(overlayReducer(s, item(9)).content.flyout).toBe('new');
    expect(overlayReducer(s, item(8))).toBe(s);
    expect(overlayReducer(s, item(9, 'other'))).toBe(s);
    expect(overlayReducer(s, item(9, 'main', 'tile'))).toBe(s);
  });

  it('keeps a tooltip placement only for the same generation', () => {
    let s = overlayReducer(emptyOverlay(), { name: 'surface-tooltip', payload: { generation: 2, text: 'a' } });
    s = overlayReducer(s, { name: 'tooltip-placement', payload: { generation: 2, side: 'top', x: 0, y: 0 } });
    expect(overlayReducer(s, { name: 'surface-tooltip', payload: { generation: 2, text: 'b' } }).tooltipAt).not.toBeNull();
    expect(overlayReducer(s, { name: 'surface-tooltip', payload: { generation: 3, text: 'b' } }).tooltipAt).toBeNull();
  });
});

describe('the overlay listeners', () => {
  it('pull plugin UI only for the flyout shown and answer a pin request of its own generation', async () => {
    configureWrappersForTests({ now: () => 0 });
    const bridge = new FakeBridge('overlay');
    install(bridge);
    bridge.answers.take_plugin_ui = () => [{ pluginId: 'clock', tileId: 'main', target: 'hover', html: 'fresh', generation: 3 }];
    let state = emptyOverlay();
    const { stop, registered } = listenOverlaySurface((e) => (state = overlayReducer(state, e)), () => state);
    await registered;
    bridge.deliver('plugin-ui-overlay', { generation: 3 });
    await flush();
    expect(bridge.commands('take_plugin_ui')).toHaveLength(0);
    bridge.deliver('surface-flyout', { generation: 3, tileId: 'plugin:clock:main', mode: 'peek', preserveContent: false, content: { hover: 'old', flyout: 'full' } });
    bridge.deliver('plugin-ui-overlay', { generation: 2 });
    bridge.deliver('plugin-ui-overlay', { generation: 3 });
    await flush();
    expect(bridge.commands('take_plugin_ui')).toHaveLength(1);
    expect(state.content).toEqual({ hover: 'fresh', flyout: 'full' });
    bridge.deliver('flyout-pin-requested', 2);
    bridge.deliver('flyout-pin-requested', 3);
    await flush();
    expect(bridge.commands('pin_flyout').map((c) => c.args)).toEqual([{ generation: 3, replaceContent: true }]);
    stop();
    install(null);
  });
});
