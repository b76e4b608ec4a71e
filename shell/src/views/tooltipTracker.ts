// The bar's tooltips: an element carrying a non-blank `data-pv-tooltip` (plugin content
// included, through its open shadow root) asks the overlay for its tooltip once the pointer has
// rested on it or the focus entered it. The text travels as text; the overlay never reads it
// as markup.
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import type { Trigger } from '../ipc/payloads';
import { bindListeners } from './domListeners';

export const TOOLTIP_DELAY_MS = 400;
export const TOOLTIP_RECHECK_MS = 250;

/** The nearest element of the path with a tooltip text, unless it lies inside a hover flyout. */
export function tooltipElement(path: readonly EventTarget[]): Element | null {
  let found: Element | null = null;
  for (const node of path) {
    if (!(node instanceof Element)) continue;
    if (node.hasAttribute('data-hover-flyout')) return null;
    if (found === null && (node.getAttribute('data-pv-tooltip') ?? '').trim() !== '') found = node;
  }
  return found;
}

/** The element's box in whole CSS pixels, or null when its centre lies outside the window. */
export function tooltipTrigger(el: Element, view: { width: number; height: number } = { width: window.innerWidth, height: window.innerHeight }): Trigger | null {
  const r = el.getBoundingClientRect();
  const cx = r.left + r.width / 2;
  const cy = r.top + r.height / 2;
  if (!(r.width > 0 && r.height > 0) || cx < 0 || cy < 0 || cx >= view.width || cy >= view.height) return null;
  return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
}

interface Shown {
  el: Element;
  text: string;
  trigger: string;
}

/** Where a tracker's tooltip goes: the bar asks the overlay; the overlay draws its own. */
export interface TooltipSink {
  open(text: string, trigger: Trigger): void;
  close(): void;
}

export const overlayTooltipSink: TooltipSink = {
  open: (text, trigger) => void invokeSerial('open_tooltip', { text, trigger }).catch(reportFailure),
  close: () => void invokeSerial('close_tooltip', {}).catch(reportFailure),
};

export class TooltipTracker {
  constructor(private readonly sink: TooltipSink = overlayTooltipSink) {}

  private pending: ReturnType<typeof setTimeout> | null = null;
  private recheck: ReturnType<typeof setInterval> | null = null;
  private target: Element | null = null;
  private shown: Shown | null = null;
  // Pressed or dismissed: its tooltip stays away until the pointer or the focus moves on, so it
  // covers nothing the press brought up (a notice, a flyout).
  private quiet: Element | null = null;

  /** The pointer or the focus is now on `el` (null: on nothing with a tooltip). */
  enter(el: Element | null): void {
    if (el === this.target) return;
    if (el !== this.quiet) this.quiet = null;
    if (el === null) {
      this.close();
      return;
    }
    if (el === this.quiet) return;
    this.cancelPending();
    this.target = el;
    // Moving straight from one tooltip to the next asks for the next at once.
    if (this.shown) this.request(el);
    else this.pending = setTimeout(() => this.request(el), TOOLTIP_DELAY_MS);
  }

  /** The pointer or the focus left `el`. */
  leave(el: Element): void {
    if (el === this.target) this.close();
  }

  /** The user acted on what the pointer or focus is on: its tooltip goes until they leave it. */
  dismiss(el: Element | null): void {
    this.quiet = el ?? this.target;
    this.close();
  }

  close(): void {
    this.cancelPending();
    this.target = null;
    if (this.recheck !== null) clearInterval(this.recheck);
    this.recheck = null;
    if (this.shown) {
      this.shown = null;
      this.sink.close();
    }
  }

  private cancelPending(): void {
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = null;
  }

  private request(el: Element): void {
    this.pending = null;
    if (el !== this.target) return;
    const raw = el.getAttribute('data-pv-tooltip') ?? '';
    const text = raw.trim();
    const trigger = el.isConnected ? tooltipTrigger(el) : null;
    if (text === '' || trigger === null) {
      this.close();
      return;
    }
    const key = JSON.stringify(trigger);
    if (this.shown && this.shown.el === el && this.shown.text === text && this.shown.trigger === key) return;
    this.shown = { el, text, trigger: key };
    this.sink.open(raw, trigger);
    if (this.recheck === null) this.recheck = setInterval(() => this.check(), TOOLTIP_RECHECK_MS);
  }

  private check(): void {
    const el = this.target;
    if (!el || !el.isConnected) {
      this.close();
      return;
    }
    this.request(el);
  }
}

export const barTooltips = new TooltipTracker();

/** Binds the tracker to the bar's document: pointer and focus in, and every way out. */
export function installTooltipTracker(tracker: TooltipTracker = barTooltips, doc: Document = document): () => void {
  const view = doc.defaultView ?? window;
  const over = (e: Event) => tracker.enter(tooltipElement(e.composedPath()));
  const out = (e: PointerEvent) => {
    if (e.relatedTarget === null) tracker.enter(null);
  };
  const focusOut = (e: FocusEvent) => {
    if (e.relatedTarget === null) tracker.enter(null);
  };
  const close = () => tracker.close();
  const press = (e: Event) => tracker.dismiss(tooltipElement(e.composedPath()));
  const key = (e: KeyboardEvent) => {
    if (e.key === 'Escape' || e.key === 'Enter' || e.key === ' ') tracker.dismiss(tooltipElement(e.composedPath()));
  };
  const unbind = bindListeners([
    [doc, 'pointerover', over],
    // Moves inside plugin content do not always raise boundary events at the document.
    [doc, 'pointermove', over, { passive: true }],
    [doc, 'pointerout', out],
    [doc, 'focusin', over],
    [doc, 'focusout', focusOut],
    [doc, 'pointerdown', press, true],
    [doc, 'keydown', key, true],
    [view, 'blur', close],
    [view, 'resize', close],
  ]);
  return () => {
    unbind();
    tracker.close();
  };
}
