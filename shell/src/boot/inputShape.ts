// The bar's interactive regions: every element marked `data-input-region`, grown by one pixel
// on each side, reported with `set_input_shape`. Outside them the pointer passes through the
// bar window; until the first report nothing in it takes a click.
import type { Trigger } from '../ipc/payloads';
import { invokeCommand } from '../ipc/wrappers';
import { shellStore } from '../store';
import { startPageReporter, type PageReporter } from './reporter';
import { dockBox } from './barGeometry';
import { AUTOHIDE_VISIBLE_HEIGHT } from './barReveal';

export interface InputShapeOptions {
  autohide: boolean;
  reordering: boolean;
  view: { width: number; height: number };
  /** An autohiding bar pushed past its edge: its visible strip (at the window's top for a bottom bar) is the hot zone. */
  hidden?: { edge: 'top' | 'bottom'; strip: number };
}

export function collectInputRects(root: ParentNode, options: InputShapeOptions): Trigger[] {
  const rects: Trigger[] = [];
  if (options.hidden) {
    const h = Math.max(1, Math.ceil(options.hidden.strip));
    const y = options.hidden.edge === 'bottom' ? 0 : Math.max(0, Math.floor(options.view.height) - h);
    rects.push({ x: 0, y, w: Math.ceil(options.view.width), h });
  }
  for (const el of root.querySelectorAll<HTMLElement>('[data-input-region]')) {
    // An autohiding bar takes the pointer only over what it shows, not over its own strip.
    if (options.autohide && el.hasAttribute('data-bar-root')) continue;
    // The dock counts only its shown parts once one of them is hidden.
    const b = el.hasAttribute('data-bar-dock') ? dockBox(el) : el.getBoundingClientRect();
    const r = 'width' in b ? b : { left: b.left, top: b.top, width: b.right - b.left, height: b.bottom - b.top };
    if (!(r.width > 0 && r.height > 0)) continue;
    rects.push({ x: Math.floor(r.left) - 1, y: Math.floor(r.top) - 1, w: Math.ceil(r.width) + 2, h: Math.ceil(r.height) + 2 });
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
      return collectInputRects(document, {
        autohide,
        reordering: state.reordering,
        view: { width: window.innerWidth, height: window.innerHeight },
        hidden:
          autohide && !state.barRevealed
            ? { edge: state.layout.position === 'top' ? 'top' : 'bottom', strip: AUTOHIDE_VISIBLE_HEIGHT }
            : undefined,
      });
    },
    send: (rects) => invokeCommand('set_input_shape', { rects }),
  });
}
