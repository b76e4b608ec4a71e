// Drag-to-reorder for a list whose rows carry `data-reorder-index`: a column of rows dragged by their
// `data-drag-handle` (the settings lists), or a row of items dragged by any point of them (the bar).
import { shellStore } from '../store';

const START_DISTANCE = 6;
const EDGE_ZONE = 48;
const EDGE_SPEED = 14;

export interface ReorderOptions {
  count: number;
  onReorder: (from: number, to: number) => void;
  /** "x": the items lie side by side and the whole item is its handle; default "y". */
  axis?: 'x' | 'y';
  /** The drop marker's class and the dragged item's; the settings lists' by default. */
  markerClass?: string;
  sourceClass?: string;
  /** Called once the pointer has moved far enough to start a drag. */
  onStart?: () => void;
}

/** The target index of a drop at `insert` (a gap 0..n) for the row at `source`. */
export const dropTarget = (source: number, insert: number) => (insert > source ? insert - 1 : insert);

function swallowNextClick(): void {
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  window.addEventListener('click', swallow, { capture: true, once: true });
  // The click, when one comes, is dispatched with the release, before any timer.
  setTimeout(() => window.removeEventListener('click', swallow, true), 0);
}

export function attachReorderList(container: HTMLElement, options: ReorderOptions): () => void {
  const horizontal = options.axis === 'x';
  const sourceClass = options.sourceClass ?? 'settings-drag-source';
  const along = (b: { left: number; top: number; width: number; height: number }) =>
    horizontal ? { top: b.left, height: b.width } : { top: b.top, height: b.height };
  const translate = (px: number) => (horizontal ? `translateX(${px}px)` : `translateY(${px}px)`);
  const rows = () => [...container.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c.hasAttribute('data-reorder-index'));
  let drag: {
    pointerId: number;
    source: number;
    startX: number;
    startY: number;
    // The pointer's place along the axis when the drag began.
    start: number;
    y: number;
    insert: number;
    started: boolean;
    // Each item's start and extent along the axis, within the container.
    spans: { top: number; height: number }[];
    grab: number;
    // The space between two items: a neighbour making way moves by the item and this gap.
    gap: number;
    marker: HTMLElement | null;
    scroller: HTMLElement | null;
    smooth: string;
    frame: number;
  } | null = null;

  const teardown = (commit: boolean) => {
    const d = drag;
    if (!d) return;
    drag = null;
    cancelAnimationFrame(d.frame);
    d.marker?.remove();
    const list = rows();
    if (d.started) {
      container.removeAttribute('data-reordering');
      shellStore.getState().setReordering(false);
    }
    list[d.source]?.classList.remove(sourceClass);
    for (const r of list) r.style.transform = '';
    if (d.scroller) d.scroller.style.scrollBehavior = d.smooth;
    if (container.hasPointerCapture?.(d.pointerId)) container.releasePointerCapture(d.pointerId);
    // The release that ends a drag is no click on the item it ends over.
    if (d.started) swallowNextClick();
    if (commit && d.started) {
      const target = dropTarget(d.source, d.insert);
      if (target !== d.source) options.onReorder(d.source, target);
    }
  };

  const update = () => {
    const d = drag;
    if (!d) return;
    d.frame = 0;
    const cross = container.getBoundingClientRect();
    const box = along(cross);
    if (!horizontal && d.scroller && d.scroller.scrollHeight - d.scroller.clientHeight > 1) {
      const s = d.scroller.getBoundingClientRect();
      let delta = 0;
      if (d.y < s.top + EDGE_ZONE) delta = -EDGE_SPEED * (1 - Math.max(0, d.y - s.top) / EDGE_ZONE);
      else if (d.y > s.bottom - EDGE_ZONE) delta = EDGE_SPEED * (1 - Math.max(0, s.bottom - d.y) / EDGE_ZONE);
      d.scroller.scrollTop += Math.max(-EDGE_SPEED, Math.min(EDGE_SPEED, delta));
    }
    const list = rows();
    if (d.spans.length === 0) measure(d, list);
    const src = d.spans[d.source];
    const first = d.spans[0].top;
    const last = d.spans[d.spans.length - 1];
    const top = Math.min(Math.max(d.y - box.top - d.grab, first), last.top + last.height - src.height);
    list[d.source].style.transform = translate(top - src.top);
    // A neighbour changes sides once the dragged item's leading edge passes its centre, so the
    // first and the last place can both be reached.
    const before = d.spans.filter((s, i) =>
      i < d.source ? s.top + s.height / 2 < top : i > d.source && s.top + s.height / 2 < top + src.height).length;
    const insert = before > d.source ? before + 1 : before;
    if (insert !== d.insert) {
      d.insert = insert;
      const target = dropTarget(d.source, insert);
      list.forEach((row, i) => {
        if (i === d.source) return;
        let shift = 0;
        if (d.source < i && i <= target) shift = -(src.height + d.gap);
        else if (target <= i && i < d.source) shift = src.height + d.gap;
        row.style.transform = shift ? translate(shift) : '';
      });
    }
    if (d.marker) {
      const gap = insert >= d.spans.length ? last.top + last.height : d.spans[insert].top;
      if (horizontal) {
        d.marker.style.transform = `translate(${box.top + gap - 1}px, ${cross.top}px)`;
        d.marker.style.height = `${cross.height}px`;
      } else {
        d.marker.style.transform = `translate(${cross.left}px, ${box.top + gap - 1}px)`;
        d.marker.style.width = `${cross.width}px`;
      }
    }
  };

  // The items' places once the drag has begun: the start may change their sizes (magnified icons
  // go back to theirs), so they are measured at the first frame after it, not before.
  const measure = (d: NonNullable<typeof drag>, list: HTMLElement[]) => {
    const box = along(container.getBoundingClientRect());
    d.spans = list.map((r) => {
      const b = along(r.getBoundingClientRect());
      return { top: b.top - box.top, height: b.height };
    });
    const src = d.spans[d.source];
    d.grab = Math.min(Math.max(d.start - box.top - src.top, 0), src.height);
    d.gap = d.spans.length > 1 ? Math.max(0, d.spans[1].top - d.spans[0].top - d.spans[0].height) : 0;
  };

  const start = (d: NonNullable<typeof drag>) => {
    const list = rows();
    if (list.length !== options.count) {
      teardown(false);
      return;
    }
    d.start = d.y;
    list[d.source].classList.add(sourceClass);
    d.scroller = container.closest('.pv-scroll');
    if (d.scroller) {
      d.smooth = d.scroller.style.scrollBehavior;
      d.scroller.style.scrollBehavior = 'auto';
    }
    const marker = document.createElement('div');
    marker.className = options.markerClass ?? 'settings-drop-marker';
    marker.setAttribute('aria-hidden', 'true');
    Object.assign(marker.style, { position: 'fixed', left: '0', top: '0', zIndex: 'var(--pv-z-drag-marker)' }, horizontal ? { width: '2px' } : { height: '2px' });
    if (horizontal) container.setPointerCapture?.(d.pointerId);
    document.body.append(marker);
    d.marker = marker;
    options.onStart?.();
    container.setAttribute('data-reordering', '');
    shellStore.getState().setReordering(true);
    d.started = true;
  };

  const onDown = (e: PointerEvent) => {
    if (e.button !== 0 || drag) return;
    const handle = (e.target as Element).closest(horizontal ? '[data-reorder-index]' : '[data-drag-handle]');
    const row = handle?.closest('[data-reorder-index]');
    if (!handle || !(row instanceof HTMLElement) || row.parentElement !== container) return;
    const source = rows().indexOf(row);
    if (source < 0) return;
    // A bar item stays clickable: it is captured, and its press kept, only once it moves.
    if (!horizontal) {
      e.preventDefault();
      container.setPointerCapture?.(e.pointerId);
    }
    drag = { pointerId: e.pointerId, source, startX: e.clientX, startY: e.clientY, start: horizontal ? e.clientX : e.clientY, y: horizontal ? e.clientX : e.clientY, insert: source, started: false, spans: [], grab: 0, gap: 0, marker: null, scroller: null, smooth: '', frame: 0 };
  };
  const onMove = (e: PointerEvent) => {
    const d = drag;
    if (!d || e.pointerId !== d.pointerId) return;
    if (e.buttons === 0) return teardown(false);
    d.y = horizontal ? e.clientX : e.clientY;
    if (!d.started) {
      if (Math.hypot(e.clientX - d.startX, e.clientY - d.startY) <= START_DISTANCE) return;
      start(d);
      if (!drag) return;
    }
    if (!d.frame) d.frame = requestAnimationFrame(update);
  };
  const onUp = (e: PointerEvent) => {
    if (drag && e.pointerId === drag.pointerId) teardown(true);
  };
  const onCancel = (e: PointerEvent) => {
    if (drag && e.pointerId === drag.pointerId) teardown(false);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !drag) return;
    e.preventDefault();
    e.stopPropagation();
    teardown(false);
  };
  // A release or a cancel anywhere in the window ends the drag, also where it reaches another
  // element than the container (a capture the engine did not keep).
  container.addEventListener('pointerdown', onDown);
  container.addEventListener('pointermove', onMove);
  container.addEventListener('lostpointercapture', onCancel);
  window.addEventListener('pointerup', onUp, true);
  window.addEventListener('pointercancel', onCancel, true);
  window.addEventListener('keydown', onKey, true);
  return () => {
    teardown(false);
    container.removeEventListener('pointerdown', onDown);
    container.removeEventListener('pointermove', onMove);
    container.removeEventListener('lostpointercapture', onCancel);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', onCancel, true);
    window.removeEventListener('keydown', onKey, true);
  };
}
