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
import { opaqueHexColor } from '../theme/colors';
import { AUTOHIDE_VISIBLE_HEIGHT } from './barReveal';
import { paintWait } from '../capture/captureHooks';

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
  // Only what lies in the window as it is now: a part laid out beyond it is drawn once the window
  // has grown and the page has painted there.
  const w = Math.ceil(options.view.width), h = Math.ceil(options.view.height);
  return rects.flatMap((r) => {
    const x0 = Math.max(0, r.x), y0 = Math.max(0, r.y), x1 = Math.min(w, r.x + r.w), y1 = Math.min(h, r.y + r.h);
    return x1 > x0 && y1 > y0 ? [{ x: x0, y: y0, w: x1 - x0, h: y1 - y0 }] : [];
  });
}

/** Whether the rectangles reach anywhere the previous ones did not (by their bounding boxes). */
export function reachesFurther(next: Trigger[], previous: Trigger[]): boolean {
  const box = (rs: Trigger[]) =>
    rs.reduce((b, r) => ({ x0: Math.min(b.x0, r.x), y0: Math.min(b.y0, r.y), x1: Math.max(b.x1, r.x + r.w), y1: Math.max(b.y1, r.y + r.h) }),
      { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity });
  if (next.length === 0) return false;
  if (previous.length === 0) return true;
  const a = box(next), b = box(previous);
  return a.x0 < b.x0 || a.y0 < b.y0 || a.x1 > b.x1 || a.y1 > b.y1;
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
  // A window that grew shows what its page drew before until the page paints again: without a
  // compositing manager the part that is new would show black. A drawn region that reaches
  // further is sent once the page has painted; reports keep their order.
  let previous: Trigger[] | null = null;
  let queue: Promise<unknown> = Promise.resolve();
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
      // The window shows the bar's colour where the page has not drawn yet (it just grew).
      const row = document.querySelector('[data-bar-dock] [data-bar-root]');
      const fill = row ? opaqueHexColor(getComputedStyle(row).backgroundColor) : null;
      return {
        rects: collectInputRects(document, options),
        painted: collectPaintedRects(document, options),
        ...(fill ? { fill } : {}),
      };
    },
    send: (shape) => {
      // The first report has nothing drawn before it to keep.
      const wait = previous !== null && reachesFurther(shape.painted, previous);
      previous = shape.painted;
      const sent = queue.then(() => (wait ? paintWait() : undefined)).then(() => invokeCommand('set_input_shape', shape));
      queue = sent.catch(() => {});
      return sent;
    },
  });
}
