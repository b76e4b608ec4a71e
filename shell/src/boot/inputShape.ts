// The bar's interactive regions: every element marked `data-input-region`, grown by one pixel
// on each side, reported with `set_input_shape`. Outside them the pointer passes through the
// bar window; until the first report nothing in it takes a click. The report also tells what the
// bar draws, which is all the window shows where no compositing manager blends it.
import type { Trigger } from '../ipc/payloads';
import { invokeCommand } from '../ipc/wrappers';
import { shellStore } from '../store';
import { startPageReporter, type PageReporter } from './reporter';
import { dockBox } from './barGeometry';
import { paintedRects } from './paintedShape';
import { AUTOHIDE_VISIBLE_HEIGHT } from './barReveal';

export interface InputShapeOptions {
  /** An autohiding bar: risen, it also takes the pointer over the gap between its dock and its edge. */
  autohide: boolean;
  reordering: boolean;
  view: { width: number; height: number };
  edge?: 'top' | 'bottom';
  /** An autohiding bar pushed past its edge: its visible strip (at the window's top for a bottom bar) is the hot zone. */
  hidden?: { edge: 'top' | 'bottom'; strip: number };
}

/** Risen, an autohiding bar keeps the gap down to its screen edge: the pointer goes back to the
 * edge through it. */
function risenGap(r: { left: number; top: number; width: number; height: number }, options: InputShapeOptions): Trigger | null {
  if (!options.autohide || options.hidden) return null;
  const top = Math.floor(r.top), bottom = Math.ceil(r.top + r.height);
  const gap = options.edge === 'top' ? { y: 0, h: top } : { y: bottom, h: Math.ceil(options.view.height) - bottom };
  return gap.h > 0 ? { x: Math.floor(r.left) - 1, y: gap.y, w: Math.ceil(r.width) + 2, h: gap.h } : null;
}

/** What the bar draws: its shown roots with their rounded corners, and the gap of a risen
 * autohiding bar (it must take the pointer, so it is drawn too). */
export function collectPaintedRects(root: ParentNode, options: InputShapeOptions): Trigger[] {
  const rects = paintedRects(root, '[data-bar-root]:not([data-bar-hidden])');
  const dock = root.querySelector('[data-bar-dock]');
  const gap = dock ? risenGap(dock.getBoundingClientRect(), options) : null;
  if (gap) rects.push({ ...gap, x: gap.x + 1, w: gap.w - 2 });
  return rects;
}

export function collectInputRects(root: ParentNode, options: InputShapeOptions): Trigger[] {
  const rects: Trigger[] = [];
  if (options.hidden) {
    const h = Math.max(1, Math.ceil(options.hidden.strip));
    const y = options.hidden.edge === 'bottom' ? 0 : Math.max(0, Math.floor(options.view.height) - h);
    rects.push({ x: 0, y, w: Math.ceil(options.view.width), h });
  }
  for (const el of root.querySelectorAll<HTMLElement>('[data-input-region]')) {
    // A hidden bar takes the pointer only over its strip, not over the part pushed off screen.
    if (options.hidden && el.hasAttribute('data-bar-root')) continue;
    // The dock counts only its shown parts once one of them is hidden.
    const b = el.hasAttribute('data-bar-dock') ? dockBox(el) : el.getBoundingClientRect();
    const r = 'width' in b ? b : { left: b.left, top: b.top, width: b.right - b.left, height: b.bottom - b.top };
    if (!(r.width > 0 && r.height > 0)) continue;
    rects.push({ x: Math.floor(r.left) - 1, y: Math.floor(r.top) - 1, w: Math.ceil(r.width) + 2, h: Math.ceil(r.height) + 2 });
    if (el.hasAttribute('data-bar-dock')) {
      const gap = risenGap(r, options);
      if (gap) rects.push(gap);
    }
  }
  if (options.reordering) rects.push({ x: 0, y: 0, w: Math.ceil(options.view.width), h: Math.ceil(options.view.height) });
  return rects;
}

/** Reports the regions now and whenever the layout changes; a failed report is sent again after 1 s. */
export function startInputShapeReporter(): () => void {
  return startInputShapeReports().stop;
}

export function startInputShapeReports(): PageReporter {
  return startPageReporter({
    watched: '[data-input-region]',
    compute: () => {
      const state = shellStore.getState();
      const autohide = state.layout.behavior === 'autohide';
      const edge = state.layout.position === 'top' ? 'top' : 'bottom';
      const options: InputShapeOptions = {
        autohide,
        reordering: state.reordering,
        view: { width: window.innerWidth, height: window.innerHeight },
        edge,
        hidden: autohide && !state.barRevealed ? { edge, strip: AUTOHIDE_VISIBLE_HEIGHT } : undefined,
      };
      return { rects: collectInputRects(document, options), painted: collectPaintedRects(document, options) };
    },
    send: (shape) => invokeCommand('set_input_shape', shape),
  });
}
