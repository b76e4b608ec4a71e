// What a window draws of itself, as rectangles of its CSS pixels: each part's box, its rounded
// corners cut away row by row. Where no compositing manager blends transparent pixels they paint
// black, so the host draws such a window (and lets the pointer in) only there.
import type { Trigger } from '../ipc/payloads';
import { invokeCommand } from '../ipc/wrappers';
import { startPageReporter } from './reporter';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A corner's radius in pixels from its computed style ("12px", "12px 8px"); 0 when none. */
function cornerRadius(text: string): number {
  const v = parseFloat(text);
  return Number.isFinite(v) && v > 0 ? v : 0;
}

/** How far row `row` (0 at the corner's outer edge) of a corner of radius r lies inside the box. */
function inset(r: number, row: number): number {
  if (row >= r) return 0;
  const dy = r - row - 0.5;
  return Math.round(r - Math.sqrt(Math.max(0, r * r - dy * dy)));
}

/** The box rounded outwards to whole pixels, its corners of radii [top-left, top-right,
 * bottom-right, bottom-left] cut away; rows with the same extent are one rectangle. */
export function roundedRects(box: Box, radii: [number, number, number, number]): Trigger[] {
  const x0 = Math.floor(box.left), y0 = Math.floor(box.top);
  const x1 = Math.ceil(box.left + box.width), y1 = Math.ceil(box.top + box.height);
  const w = x1 - x0, h = y1 - y0;
  if (!(w > 0 && h > 0)) return [];
  const [tl, tr, br, bl] = radii.map((r) => Math.min(Math.max(0, r), w / 2, h / 2));
  const rects: Trigger[] = [];
  for (let y = 0; y < h; y++) {
    const left = Math.max(inset(tl, y), inset(bl, h - 1 - y));
    const right = Math.max(inset(tr, y), inset(br, h - 1 - y));
    const last = rects.at(-1);
    if (last && last.x === x0 + left && last.w === w - left - right && last.y + last.h === y0 + y) last.h += 1;
    else rects.push({ x: x0 + left, y: y0 + y, w: w - left - right, h: 1 });
  }
  return rects.filter((r) => r.w > 0);
}

/** The drawn rectangles of every element matching `selector`; one still hidden (not placed
 * yet) or without area is left out. `inside`: a side that falls between two pixels gives up its
 * last part pixel instead of taking it whole (a bar centred in a wider window: the page's engine
 * draws without a compositing manager over what it drew there before, and that pixel would keep
 * a trace of it). */
export function paintedRects(root: ParentNode, selector: string, options: { inside?: boolean } = {}): Trigger[] {
  const rects: Trigger[] = [];
  for (const el of root.querySelectorAll<HTMLElement>(selector)) {
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden') continue;
    let r: Box = el.getBoundingClientRect();
    if (options.inside) {
      const left = Math.ceil(r.left), right = Math.floor(r.left + r.width);
      r = { left, top: r.top, width: Math.max(0, right - left), height: r.height };
    }
    const radii: [number, number, number, number] = [
      cornerRadius(style.borderTopLeftRadius),
      cornerRadius(style.borderTopRightRadius),
      cornerRadius(style.borderBottomRightRadius),
      cornerRadius(style.borderBottomLeftRadius),
    ];
    rects.push(...roundedRects(r, radii));
  }
  return rects;
}

/** Reports the drawn parts with `set_input_shape` whenever they change: where no compositing
 * manager blends the window's transparent pixels, it is drawn, and takes the pointer, only there. */
export function startPaintedReporter(selector: string): () => void {
  return startPageReporter({
    watched: selector,
    compute: () => paintedRects(document, selector),
    send: (rects) => invokeCommand('set_input_shape', { rects }),
  }).stop;
}
