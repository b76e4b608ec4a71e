// The bar's geometry report: the edge it laid out for, its dock (the strip the reservation must
// cover) and the size its window should have, in CSS pixels, sent with `set_bar_geometry`
// whenever one of them changes. The back end sizes, places and docks the window from it.
import type { Trigger } from '../ipc/payloads';
import { invokeCommand } from '../ipc/wrappers';
import { shellStore } from '../store';
import { barArrangement } from '../appearance/arrangement';
import { startPageReporter, type PageReporter } from './reporter';

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.left + r.width, bottom: r.top + r.height };
};
const empty = (b: Box) => !(b.right - b.left > 0 && b.bottom - b.top > 0);
const union = (a: Box, b: Box): Box => ({
  left: Math.min(a.left, b.left),
  top: Math.min(a.top, b.top),
  right: Math.max(a.right, b.right),
  bottom: Math.max(a.bottom, b.bottom),
});

/** The dock's box: the union of its shown `data-bar-root` parts once one of them is hidden, else
 * its own. `reserved` leaves out a slid-out row too: it covers windows for a moment and takes no
 * screen space from them. */
export function dockBox(dock: Element, options: { reserved?: boolean } = {}): Box {
  const roots = Array.from(dock.querySelectorAll('[data-bar-root]'));
  const left = (el: Element) => el.hasAttribute('data-bar-hidden') || (options.reserved === true && el.hasAttribute('data-bar-overlay'));
  if (!roots.some(left)) return boxOf(dock);
  let out: Box | null = null;
  for (const el of roots) {
    if (left(el)) continue;
    const b = boxOf(el);
    if (!empty(b)) out = out ? union(out, b) : b;
  }
  return out ?? { left: 0, top: 0, right: 0, bottom: 0 };
}

export interface BarGeometry {
  position: 'top' | 'bottom';
  rect: Trigger;
  /** Where the bar is drawn in its window: the dock with a slid-out row and the shortcut zones. */
  extent: Trigger;
  surface: { width: number; height: number };
}

function cssPixels(doc: Document, name: string, fallback: number): number {
  const v = parseFloat(getComputedStyle(doc.documentElement).getPropertyValue(name));
  return Number.isFinite(v) ? Math.max(1, Math.floor(v)) : Math.max(1, Math.floor(fallback));
}

const triggerOf = (b: Box, dy: number): Trigger => ({
  x: Math.floor(b.left),
  y: Math.floor(b.top + dy),
  w: Math.ceil(b.right - b.left),
  h: Math.ceil(b.bottom - b.top),
});

/** The report for this page, or null while the dock is missing or empty. `height`: the window
 * height to ask for when that is more than the bar needs (see startBarGeometryReporter). */
export function computeBarGeometry(
  doc: Document,
  layout: { position: string; width: string; maxWidth?: number; margin?: number },
  view: { width: number; height: number },
  height = 0,
): BarGeometry | null {
  const dock = doc.querySelector('[data-bar-dock]');
  if (!dock) return null;
  const position = layout.position === 'top' ? 'top' : 'bottom';
  // The store names a new edge before the view is laid out for it: the dock still sits the
  // margin away from the old edge, which would be reported for the new one.
  const laidOut = dock.getAttribute('data-pv-edge');
  if (laidOut !== null && laidOut !== position) return null;
  const box = dockBox(dock, { reserved: true });
  if (empty(box)) return null;
  const drawn = union(box, dockBox(dock));
  const outline = boxOf(dock);
  let widened = drawn;
  for (const zone of Array.from(doc.querySelectorAll('[data-shortcut-zone]'))) {
    const z = boxOf(zone);
    if (!empty(z)) widened = union(widened, z);
  }
  const workWidth = cssPixels(doc, '--pv-work-area-width', view.width);
  const workHeight = cssPixels(doc, '--pv-work-area-height', view.height);
  // The window spans the work area (a full-width bar: its largest width with the margin on both
  // sides) and the bar is laid out inside it: a tile that changes its size moves nothing but the
  // page's own pixels.
  const arranged = barArrangement(layout);
  const width = layout.width === 'full' && arranged.maxWidth > 0 ? Math.min(workWidth, arranged.maxWidth + 2 * arranged.margin) : workWidth;
  // A bottom dock lies the margin above the window's bottom, a top one the margin below its top;
  // the row beyond its far side is left free for the frame mark (inputShape.ts).
  const reach = 1 + (position === 'top' ? Math.ceil(widened.bottom) : Math.ceil(outline.bottom - drawn.top) + arranged.margin);
  const surfaceHeight = Math.min(workHeight, Math.max(1, reach, Math.floor(height)));
  // Measured against the window that asks for this size: a bottom dock's distance to the
  // window's bottom stays, whatever height the window has while the page measures.
  const dy = position === 'top' ? 0 : surfaceHeight - arranged.margin - outline.bottom;
  return {
    position,
    rect: triggerOf(box, dy),
    extent: triggerOf(widened, dy),
    surface: { width, height: surfaceHeight },
  };
}

/** What the window should hold beyond the bar as laid out now: the solo bar's other row, which
 * slides out over the edge side's windows. */
function rowToCome(doc: Document, layout: { variant?: string }, overlayOpen: boolean): number {
  if (layout.variant !== 'solo' || overlayOpen) return 0;
  const dock = doc.querySelector('[data-bar-dock]');
  const row = dock?.querySelector('[data-bar-root]');
  if (!dock || !row) return 0;
  const gap = parseFloat(getComputedStyle(dock).rowGap);
  return Math.ceil(row.getBoundingClientRect().height + (Number.isFinite(gap) ? gap : 0));
}

const MARKED = '[data-bar-dock], [data-input-region], [data-shortcut-zone]';

/** Reports now and whenever the page changes; a failed report is sent again after 1 s. The
 * behaviour is part of what counts as a change. The window's height only grows while the edge,
 * the arrangement and the work area stay: a window that resizes or moves shows, until the page
 * has painted again, its old picture where the new one belongs; a taller one costs nothing, its
 * empty part lets the pointer through and is not drawn. */
export function startBarGeometryReporter(): PageReporter {
  let held = { key: '', height: 0 };
  return startPageReporter({
    watched: MARKED,
    compute: () => {
      const { layout, overlayOpen } = shellStore.getState();
      const view = { width: window.innerWidth, height: window.innerHeight };
      const key = [layout.position, layout.width, layout.variant, layout.margin, layout.maxWidth,
        getComputedStyle(document.documentElement).getPropertyValue('--pv-work-area-height')].join('|');
      if (key !== held.key) held = { key, height: 0 };
      const needed = computeBarGeometry(document, layout, view);
      if (!needed) return null;
      const height = Math.max(held.height, needed.surface.height + rowToCome(document, layout, overlayOpen));
      const wanted = computeBarGeometry(document, layout, view, height) ?? needed;
      held.height = wanted.surface.height;
      return { behavior: layout.behavior, geometry: wanted };
    },
    send: ({ geometry }) => invokeCommand('set_bar_geometry', { ...geometry }),
  });
}

/** How long a capture waits for the window to take the size of the page's report. On a busy
 * machine the resize passes through the window manager and the web process and can take well
 * over a second; the back end gives the whole capture 5 s. */
export const BAR_SETTLE_MS = 3000;

/** Resolves once the window has the size of the page's current report (the back end sized it),
 * or after `ms` when it does not get there (a size the back end refused). A capture taken before
 * would photograph the window as it was before the change. */
export function barViewSettled(ms = BAR_SETTLE_MS): Promise<void> {
  return new Promise((resolve) => {
    const started = performance.now();
    const check = () => {
      const { layout } = shellStore.getState();
      const view = { width: window.innerWidth, height: window.innerHeight };
      const g = computeBarGeometry(document, layout, view);
      // The window may be taller than the bar needs (it only grows, see above).
      const fits = !g || (Math.abs(g.surface.width - view.width) <= 1 && view.height + 1 >= g.surface.height);
      if (fits || performance.now() - started >= ms) resolve();
      else setTimeout(check, 16);
    };
    check();
  });
}
