// The per-render enhancers that dress up a fresh kit root: icons, titles turned into the shell's
// tooltip, badges, marquees, local tabs, carousels and rotators. None talks to the plugin; what
// they choose locally is rebuilt from the next render.
import { kitEnhancers, nextKitId, parseNumberAttribute, prefersReducedMotion, type KitStop } from './kit';
import { drawKitIcon } from './kitIcons';

const MIN_INTERVAL_MS = 1500;
const ROTATOR_DEFAULT_MS = 4000;
const ROTATOR_CLEANUP_MS = 400;
const DRAG_SLOP_PX = 4;

function all<T extends Element = HTMLElement>(root: Element, selector: string): T[] {
  return Array.from(root.querySelectorAll<T>(selector));
}

function renderIcons(root: Element): void {
  for (const el of all(root, '[data-lucide]')) el.replaceChildren(drawKitIcon(el.getAttribute('data-lucide') ?? '', el.ownerDocument));
}

const LABELLED_CONTROLS = new Set(['button', 'input', 'select', 'textarea']);

function hasAccessibleName(el: Element): boolean {
  const filled = (name: string) => (el.getAttribute(name) ?? '').trim() !== '';
  if (filled('aria-label') || filled('aria-labelledby')) return true;
  if ((el.textContent ?? '').trim() !== '') return true;
  if (el.localName === 'img' && filled('alt')) return true;
  const labels = (el as HTMLInputElement).labels;
  return LABELLED_CONTROLS.has(el.localName) && !!labels && labels.length > 0;
}

// The text only ever becomes an attribute value or a text node: never parsed as markup.
function describeTitles(root: Element): void {
  for (const el of all<Element>(root, '[title]')) {
    if (el.localName === 'iframe') continue;
    const text = el.getAttribute('title') ?? '';
    el.removeAttribute('title');
    if (text.trim() === '') continue;
    el.setAttribute('data-pv-tooltip', text);
    if (!hasAccessibleName(el)) {
      el.setAttribute('aria-label', text);
      continue;
    }
    const note = el.ownerDocument.createElement('span');
    note.className = 'pv-sr-only';
    note.textContent = text;
    note.id = nextKitId('tooltip', root.getRootNode() as ParentNode);
    root.append(note);
    const ids = (el.getAttribute('aria-describedby') ?? '').split(/\s+/).filter((id) => id !== '');
    if (!ids.includes(note.id)) ids.push(note.id);
    el.setAttribute('aria-describedby', ids.join(' '));
  }
}

function renderBadges(root: Element): void {
  for (const el of all(root, '[data-badge]')) {
    const value = el.getAttribute('data-badge') ?? '';
    el.classList.add('pv-badge-anchor');
    const badge = el.ownerDocument.createElement('span');
    badge.className = value === '' ? 'pv-data-badge pv-data-badge-dot' : 'pv-data-badge';
    badge.setAttribute('aria-hidden', 'true');
    badge.textContent = value;
    el.append(badge);
  }
}

/** The marquee's properties for an overflow in px: none when it fits. */
export function marqueeMotion(overflow: number): { distance: string; duration: string } | null {
  if (!(overflow > 1)) return null;
  return { distance: `${overflow}px`, duration: `${Math.max(3, overflow / 30)}s` };
}

function closedDetails(el: Element): HTMLDetailsElement | null {
  for (let at: Element | null = el.parentElement; at; at = at.parentElement) {
    if (at.localName !== 'details' || (at as HTMLDetailsElement).open) continue;
    const summary = at.querySelector(':scope > summary');
    if (summary && summary.contains(el)) continue;
    return at as HTMLDetailsElement;
  }
  return null;
}

function startMarquee(el: HTMLElement, stops: KitStop[]): void {
  const details = closedDetails(el);
  if (details) {
    const onToggle = () => {
      if (!details.open) return;
      details.removeEventListener('toggle', onToggle);
      startMarquee(el, stops);
    };
    details.addEventListener('toggle', onToggle);
    stops.push(() => details.removeEventListener('toggle', onToggle));
    return;
  }
  const content = el.ownerDocument.createElement('span');
  content.className = 'pv-marquee-content';
  content.append(...Array.from(el.childNodes));
  el.append(content);
  el.classList.add('pv-marquee');
  const measure = () => {
    const motion = marqueeMotion(content.scrollWidth - el.clientWidth);
    if (motion) {
      el.setAttribute('data-marquee-overflow', '');
      el.style.setProperty('--marquee-distance', motion.distance);
      el.style.setProperty('--marquee-duration', motion.duration);
    } else {
      el.removeAttribute('data-marquee-overflow');
      el.style.removeProperty('--marquee-distance');
      el.style.removeProperty('--marquee-duration');
    }
  };
  measure();
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    observer.observe(content);
    stops.push(() => observer.disconnect());
  }
}

function startMarquees(root: Element): KitStop {
  const stops: KitStop[] = [];
  for (const el of all(root, '[data-marquee]')) startMarquee(el, stops);
  return () => stops.splice(0).forEach((stop) => stop());
}

function bindTabs(root: Element): KitStop {
  const stops: KitStop[] = [];
  for (const container of all(root, '[data-tabs]')) {
    const tabs = all(container, '[data-tab]');
    const first = tabs.find((t) => t.classList.contains('pv-active')) ?? tabs[0];
    if (!first) continue;
    const activate = (id: string) => {
      for (const tab of all(container, '[data-tab]')) tab.classList.toggle('pv-active', tab.getAttribute('data-tab') === id);
      for (const panel of all(container, '[data-tab-panel]')) panel.hidden = panel.getAttribute('data-tab-panel') !== id;
    };
    activate(first.getAttribute('data-tab') ?? '');
    const onClick = (e: Event) => {
      const tab = e.composedPath().find((n): n is Element => n instanceof Element && n.hasAttribute('data-tab'));
      if (tab && container.contains(tab)) activate(tab.getAttribute('data-tab') ?? '');
    };
    container.addEventListener('click', onClick);
    stops.push(() => container.removeEventListener('click', onClick));
  }
  return () => stops.splice(0).forEach((stop) => stop());
}

/** An interval attribute as milliseconds: rounded, at least 1500; `fallback` when it reads as no
 * positive number. */
export function intervalOf(value: string | null, fallback: number | null): number | null {
  const n = parseNumberAttribute(value, NaN);
  if (!(n > 0)) return fallback;
  return Math.max(MIN_INTERVAL_MS, Math.round(n));
}

function slidePosition(container: HTMLElement, slide: HTMLElement, index: number): number {
  let at: number;
  if (slide.offsetParent === container || slide.offsetParent === null) at = slide.offsetLeft;
  else if (slide.offsetParent === container.offsetParent) at = slide.offsetLeft - container.offsetLeft;
  else at = slide.getBoundingClientRect().left - container.getBoundingClientRect().left + container.scrollLeft;
  return index > 0 && at === 0 ? index * container.clientWidth : at;
}

function scrollToLeft(container: HTMLElement, left: number, smooth: boolean): void {
  if (typeof container.scrollTo === 'function') container.scrollTo({ left, behavior: smooth ? 'smooth' : 'auto' });
  else container.scrollLeft = left;
}

function startCarousel(container: HTMLElement, stops: KitStop[]): void {
  const slides = Array.from(container.children).filter((c): c is HTMLElement => c instanceof HTMLElement);
  container.classList.add('pv-carousel');
  if (!container.hasAttribute('tabindex')) container.tabIndex = 0;
  const win = container.ownerDocument.defaultView ?? window;
  const listen = (target: EventTarget, type: string, fn: (e: Event) => void, options?: AddEventListenerOptions) => {
    target.addEventListener(type, fn, options);
    stops.push(() => target.removeEventListener(type, fn, options));
  };
  const current = () => {
    let best = 0;
    let distance = Infinity;
    slides.forEach((slide, i) => {
      const d = Math.abs(slidePosition(container, slide, i) - container.scrollLeft);
      if (d < distance) {
        distance = d;
        best = i;
      }
    });
    return best;
  };
  const goTo = (i: number) => {
    if (slides.length === 0) return;
    const index = ((i % slides.length) + slides.length) % slides.length;
    scrollToLeft(container, slidePosition(container, slides[index], index), !prefersReducedMotion());
  };

  let drag: { id: number; x: number; left: number; moved: boolean } | null = null;
  let hovered = false;
  const endDrag = (e: Event) => {
    const pointer = e as PointerEvent;
    if (!drag || pointer.pointerId !== drag.id) return;
    const moved = drag.moved;
    drag = null;
    try {
      container.releasePointerCapture(pointer.pointerId);
    } catch {
      // capture already gone
    }
    container.removeAttribute('data-dragging');
    if (!moved) return;
    goTo(current());
    container.setAttribute('data-pv-suppress-click', '');
    let timer: ReturnType<typeof setTimeout> | undefined;
    const swallow = (click: Event) => {
      click.preventDefault();
      click.stopPropagation();
      clear();
    };
    const clear = () => {
      clearTimeout(timer);
      container.removeAttribute('data-pv-suppress-click');
      container.removeEventListener('click', swallow, true);
    };
    container.addEventListener('click', swallow, true);
    timer = setTimeout(clear, 0);
    stops.push(clear);
  };
  listen(container, 'pointerdown', (e) => {
    const p = e as PointerEvent;
    if (p.pointerType === 'mouse' && p.button !== 0) return;
    drag = { id: p.pointerId, x: p.clientX, left: container.scrollLeft, moved: false };
  });
  listen(container, 'pointermove', (e) => {
    const p = e as PointerEvent;
    if (!drag || p.pointerId !== drag.id) return;
    const dx = p.clientX - drag.x;
    if (!drag.moved && Math.abs(dx) > DRAG_SLOP_PX) {
      drag.moved = true;
      container.setAttribute('data-dragging', '');
      // Captured only once it is a drag: a capture from the press on would send the click of a
      // pointer that barely moved to the carousel instead of the button under it.
      try {
        container.setPointerCapture(p.pointerId);
      } catch {
        // a pointer the engine no longer knows
      }
    }
    if (!drag.moved) return;
    p.preventDefault();
    container.scrollLeft = drag.left - dx;
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) listen(container, type, endDrag);
  // A press that never became a drag is not captured; its release may happen anywhere.
  for (const type of ['pointerup', 'pointercancel']) listen(container.ownerDocument, type, endDrag, { capture: true });
  listen(container, 'keydown', (e) => {
    const key = (e as KeyboardEvent).key;
    if (e.target !== container || slides.length < 2 || (key !== 'ArrowRight' && key !== 'ArrowLeft')) return;
    e.preventDefault();
    goTo(current() + (key === 'ArrowRight' ? 1 : -1));
  });
  const interval = intervalOf(container.getAttribute('data-carousel-interval'), null);
  if (interval === null || slides.length < 2) return;
  const outside = (e: Event) => {
    const p = e as PointerEvent;
    const r = container.getBoundingClientRect();
    if (p.clientX < r.left || p.clientX > r.right || p.clientY < r.top || p.clientY > r.bottom) hovered = false;
  };
  listen(container, 'pointerover', () => (hovered = true));
  listen(container.ownerDocument, 'pointermove', outside, { capture: true });
  listen(container.ownerDocument, 'pointerover', outside, { capture: true });
  listen(container.ownerDocument.documentElement, 'pointerleave', () => (hovered = false));
  const timer = win.setInterval(() => {
    const focused = container.contains((container.getRootNode() as Document | ShadowRoot).activeElement);
    if (hovered || focused || drag || prefersReducedMotion()) return;
    goTo(current() + 1);
  }, interval);
  stops.push(() => win.clearInterval(timer));
}

function startCarousels(root: Element): KitStop {
  const stops: KitStop[] = [];
  for (const el of all(root, '[data-carousel]')) startCarousel(el, stops);
  return () => stops.splice(0).forEach((stop) => stop());
}

const DIRECTIONS: Record<string, readonly [string, string]> = {
  up: ['translate(0, -100%)', 'translate(0, 100%)'],
  down: ['translate(0, 100%)', 'translate(0, -100%)'],
  left: ['translate(-100%, 0)', 'translate(100%, 0)'],
  right: ['translate(100%, 0)', 'translate(-100%, 0)'],
};

function startRotator(container: HTMLElement, stops: KitStop[]): void {
  const views = Array.from(container.children).filter((c): c is HTMLElement => c instanceof HTMLElement);
  container.classList.add('pv-rotator');
  views[0]?.classList.add('pv-rotator-active');
  if (views.length < 2) return;
  const win = container.ownerDocument.defaultView ?? window;
  const interval = intervalOf(container.getAttribute('data-rotator-interval'), ROTATOR_DEFAULT_MS)!;
  const [exit, enter] = DIRECTIONS[container.getAttribute('data-rotator') ?? ''] ?? DIRECTIONS.up;
  const reduced = prefersReducedMotion();
  const owned = new Set(views.filter((v) => v.style.transform === ''));
  const setTransform = (view: HTMLElement, value: string) => {
    if (owned.has(view)) view.style.transform = value;
  };
  let index = 0;
  let paused = false;
  let cleanup: ReturnType<typeof setTimeout> | undefined;
  const roll = () => {
    const leaving = views[index];
    index = (index + 1) % views.length;
    const entering = views[index];
    clearTimeout(cleanup);
    for (const view of views) {
      if (view === leaving || view === entering) continue;
      view.classList.remove('pv-rotator-active', 'pv-rotator-leaving');
      setTransform(view, '');
    }
    if (reduced) {
      leaving.classList.remove('pv-rotator-active');
      entering.classList.add('pv-rotator-active');
      return;
    }
    setTransform(leaving, exit);
    leaving.classList.replace('pv-rotator-active', 'pv-rotator-leaving');
    setTransform(entering, enter);
    void entering.offsetWidth;
    entering.classList.add('pv-rotator-active');
    setTransform(entering, '');
    cleanup = setTimeout(() => {
      leaving.classList.remove('pv-rotator-leaving');
      setTransform(leaving, '');
    }, ROTATOR_CLEANUP_MS);
  };
  const enterFn = () => (paused = true);
  const leaveFn = () => (paused = false);
  container.addEventListener('mouseenter', enterFn);
  container.addEventListener('mouseleave', leaveFn);
  const timer = win.setInterval(() => {
    if (!paused) roll();
  }, interval);
  stops.push(() => {
    win.clearInterval(timer);
    clearTimeout(cleanup);
    container.removeEventListener('mouseenter', enterFn);
    container.removeEventListener('mouseleave', leaveFn);
  });
}

function startRotators(root: Element): KitStop {
  const stops: KitStop[] = [];
  for (const el of all(root, '[data-rotator]')) startRotator(el, stops);
  return () => stops.splice(0).forEach((stop) => stop());
}

Object.assign(kitEnhancers, { renderIcons, describeTitles, renderBadges, startMarquees, bindTabs, startCarousels, startRotators });
