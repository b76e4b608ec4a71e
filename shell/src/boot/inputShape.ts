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

export interface InputShapeOptions {
  /** An autohiding bar: risen, it also takes the pointer over the gap between its dock and its edge. */
  autohide: boolean;
  reordering: boolean;
  view: { width: number; height: number };
  edge?: 'top' | 'bottom';
  /** An autohiding bar pushed past its edge: its visible strip (the dock's top for a bottom bar) is the hot zone. */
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
  const rects = paintedRects(root, '[data-bar-root]:not([data-bar-hidden])', { inside: true });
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

/** The pixel that marks which frame a drawn region belongs to: in the row of the window beyond
 * the bar's far side (kept free for it, see barGeometry.ts), outside every drawn part, so that
 * it never shows. Each changed region gives it a colour of its own, painted with the frame that
 * lays the change out; the window writes the region with the first picture that shows it. */
export interface FrameMark {
  at: Trigger;
  color: string;
}

let markElement: HTMLElement | null = null;
let markCount = 0;

export function markFrame(doc: Document, edge: 'top' | 'bottom', view: { height: number }): FrameMark {
  // Inside the dock, so that the engine draws it with the dock's own layer: a frame shows both.
  const dock = doc.querySelector<HTMLElement>('[data-bar-dock]');
  const host = dock ?? doc.body;
  if (!markElement || markElement.parentElement !== host) {
    markElement?.remove();
    markElement = doc.createElement('div');
    markElement.setAttribute('data-frame-mark', '');
    markElement.setAttribute('aria-hidden', 'true');
    markElement.style.cssText = `position: ${dock ? 'absolute' : 'fixed'}; left: 0; width: 1px; height: 1px; pointer-events: none;`;
    markElement.style.setProperty(edge === 'bottom' ? 'top' : 'bottom', '-1px');
    host.appendChild(markElement);
  }
  markCount = (markCount % 0xfffffe) + 1;
  const color = `#${markCount.toString(16).padStart(6, '0')}`;
  markElement.style.background = color;
  const box = dock?.getBoundingClientRect();
  const x = box ? Math.max(0, Math.floor(box.left)) : 0;
  const y = box ? (edge === 'bottom' ? Math.floor(box.top) - 1 : Math.ceil(box.bottom)) : (edge === 'bottom' ? 0 : Math.floor(view.height) - 1);
  return { at: { x, y: Math.max(0, y), w: 1, h: 1 }, color };
}

const sameRects = (a: Trigger[], b: Trigger[]) =>
  a.length === b.length && a.every((r, i) => r.x === b[i].x && r.y === b[i].y && r.w === b[i].w && r.h === b[i].h);

export function collectInputRects(root: ParentNode, options: InputShapeOptions): Trigger[] {
  const rects: Trigger[] = [];
  const dock = root.querySelector('[data-bar-dock]');
  if (options.hidden && dock) {
    // The window may be wider and taller than the bar: the strip is the dock's edge that stays
    // on the screen.
    const b = dockBox(dock);
    const h = Math.max(1, Math.ceil(options.hidden.strip));
    const y = options.hidden.edge === 'bottom' ? Math.max(0, Math.floor(b.top)) : Math.max(0, Math.ceil(b.bottom) - h);
    if (b.right > b.left) rects.push({ x: Math.floor(b.left), y, w: Math.ceil(b.right - b.left), h });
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
  // Where no compositing manager blends the bar, the drawn region is the window's shape. A new
  // region written before the window shows the page's new frame cuts the old picture to the new
  // shape; one written a frame after shows the new picture with the old shape's edge. So a
  // changed region is marked with the frame it belongs to (markFrame).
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
      // The first report has nothing drawn before it; blended, the region shapes nothing.
      const marked = previous !== null && !sameRects(shape.painted, previous) &&
        !document.documentElement.hasAttribute('data-pv-composited');
      previous = shape.painted;
      const edge = shellStore.getState().layout.position === 'top' ? 'top' : 'bottom';
      const mark = marked ? markFrame(document, edge, { height: window.innerHeight }) : null;
      const args = mark ? { ...shape, mark: mark.at, markColor: mark.color } : shape;
      const sent = queue.then(() => invokeCommand('set_input_shape', args));
      queue = sent.catch(() => {});
      return sent;
    },
  });
}
