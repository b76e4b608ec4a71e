// Drag-to-reorder for a list whose rows carry `data-reorder-index` and a `data-drag-handle`.
import { shellStore } from '../store';

const START_DISTANCE = 6;
const EDGE_ZONE = 48;
const EDGE_SPEED = 14;

export interface ReorderOptions {
  count: number;
  onReorder: (from: number, to: number) => void;
}

/** The target index of a drop at `insert` (a gap 0..n) for the row at `source`. */
export const dropTarget = (source: number, insert: number) => (insert > source ? insert - 1 : insert);

export function attachReorderList(container: HTMLElement, options: ReorderOptions): () => void {
  const rows = () => [...container.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c.hasAttribute('data-reorder-index'));
  let drag: {
    pointerId: number;
    source: number;
    startX: number;
    startY: number;
    y: number;
    insert: number;
    started: boolean;
    spans: { top: number; height: number }[];
    grab: number;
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
    list[d.source]?.classList.remove('settings-drag-source');
    for (const r of list) r.style.transform = '';
    if (d.scroller) d.scroller.style.scrollBehavior = d.smooth;
    if (container.hasPointerCapture?.(d.pointerId)) container.releasePointerCapture(d.pointerId);
    if (commit && d.started) {
      const target = dropTarget(d.source, d.insert);
      if (target !== d.source) options.onReorder(d.source, target);
    }
  };

  const update = () => {
    const d = drag;
    if (!d) return;
    d.frame = 0;
    const box = container.getBoundingClientRect();
    if (d.scroller && d.scroller.scrollHeight - d.scroller.clientHeight > 1) {
      const s = d.scroller.getBoundingClientRect();
      let delta = 0;
      if (d.y < s.top + EDGE_ZONE) delta = -EDGE_SPEED * (1 - Math.max(0, d.y - s.top) / EDGE_ZONE);
      else if (d.y > s.bottom - EDGE_ZONE) delta = EDGE_SPEED * (1 - Math.max(0, s.bottom - d.y) / EDGE_ZONE);
      d.scroller.scrollTop += Math.max(-EDGE_SPEED, Math.min(EDGE_SPEED, delta));
    }
    const list = rows();
    const src = d.spans[d.source];
    const first = d.spans[0].top;
    const last = d.spans[d.spans.length - 1];
    const top = Math.min(Math.max(d.y - box.top - d.grab, first), last.top + last.height - src.height);
    list[d.source].style.transform = `translateY(${top - src.top}px)`;
    const centre = top + src.height / 2;
    const insert = d.spans.filter((s) => s.top + s.height / 2 < centre).length;
    if (insert !== d.insert) {
      d.insert = insert;
      const target = dropTarget(d.source, insert);
      list.forEach((row, i) => {
        if (i === d.source) return;
        let shift = 0;
        if (d.source < i && i <= target) shift = -src.height;
        else if (target <= i && i < d.source) shift = src.height;
        row.style.transform = shift ? `translateY(${shift}px)` : '';
      });
    }
    if (d.marker) {
      const gap = insert >= d.spans.length ? last.top + last.height : d.spans[insert].top;
      d.marker.style.transform = `translate(${box.left}px, ${box.top + gap - 1}px)`;
      d.marker.style.width = `${box.width}px`;
    }
  };

  const start = (d: NonNullable<typeof drag>) => {
    const list = rows();
    if (list.length !== options.count) {
      teardown(false);
      return;
    }
    const box = container.getBoundingClientRect();
    d.spans = list.map((r) => {
      const b = r.getBoundingClientRect();
      return { top: b.top - box.top, height: b.height };
    });
    d.grab = d.y - box.top - d.spans[d.source].top;
    list[d.source].classList.add('settings-drag-source');
    d.scroller = container.closest('.pv-scroll');
    if (d.scroller) {
      d.smooth = d.scroller.style.scrollBehavior;
      d.scroller.style.scrollBehavior = 'auto';
    }
    const marker = document.createElement('div');
    marker.className = 'settings-drop-marker';
    marker.setAttribute('aria-hidden', 'true');
    Object.assign(marker.style, { position: 'fixed', left: '0', top: '0', height: '2px', zIndex: 'var(--pv-z-drag-marker)' });
    document.body.append(marker);
    d.marker = marker;
    container.setAttribute('data-reordering', '');
    shellStore.getState().setReordering(true);
    d.started = true;
  };

  const onDown = (e: PointerEvent) => {
    if (e.button !== 0 || drag) return;
    const handle = (e.target as Element).closest('[data-drag-handle]');
    const row = handle?.closest('[data-reorder-index]');
    if (!handle || !(row instanceof HTMLElement) || row.parentElement !== container) return;
    const source = rows().indexOf(row);
    if (source < 0) return;
    e.preventDefault();
    drag = { pointerId: e.pointerId, source, startX: e.clientX, startY: e.clientY, y: e.clientY, insert: source, started: false, spans: [], grab: 0, marker: null, scroller: null, smooth: '', frame: 0 };
    container.setPointerCapture?.(e.pointerId);
  };
  const onMove = (e: PointerEvent) => {
    const d = drag;
    if (!d || e.pointerId !== d.pointerId) return;
    if (e.buttons === 0) return teardown(false);
    d.y = e.clientY;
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
  container.addEventListener('pointerdown', onDown);
  container.addEventListener('pointermove', onMove);
  container.addEventListener('pointerup', onUp);
  container.addEventListener('pointercancel', onCancel);
  container.addEventListener('lostpointercapture', onCancel);
  window.addEventListener('keydown', onKey, true);
  return () => {
    teardown(false);
    container.removeEventListener('pointerdown', onDown);
    container.removeEventListener('pointermove', onMove);
    container.removeEventListener('pointerup', onUp);
    container.removeEventListener('pointercancel', onCancel);
    container.removeEventListener('lostpointercapture', onCancel);
    window.removeEventListener('keydown', onKey, true);
  };
}
