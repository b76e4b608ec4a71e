// The kit's behaviour runtime: one delegated capture listener per event type and window, the
// handler registry in its fixed order, the scope initialisers and the per-render enhancers.
import { uiLog } from '../ipc/wrappers';
import { normalizeLocale, translate } from '../locale/locale';

export type KitHandler = (matched: Element, event: Event) => void;
export type KitInitialiser = (root: Element) => void;
export type KitStop = () => void;

interface KitEntry {
  type: string;
  name: string;
  selector: string | null;
  handler: KitHandler | null;
}

// The registry in its fixed order. Each slot is filled by its behaviour family when the front end
// loads; an empty slot is skipped. `*` marks the close-on-outside rules that match the target.
const SLOTS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['click', [
    'copy', 'number step', 'password toggle', 'table sort', 'dropdown toggle and close', 'context menu close',
    'command item', 'lightbox navigation', 'lightbox close', 'lightbox open', 'commandfor fallback',
    'popovertarget fallback', 'multiselect', 'tag input', 'combobox', 'select close of another open list',
    'label redirect to a select trigger', 'select trigger', 'select option', 'date picker', 'date range',
    'temporal time panel close',
  ]],
  ['input', [
    'number refresh', 'range', 'dual range', 'compare', 'table filter', 'command filter', 'tag input comma split',
    'one-time-code slot', 'combobox', 'select source sync',
  ]],
  ['keydown', [
    'dropdown Escape', 'menubar', 'context menu', 'command input', 'lightbox dialog', 'multiselect Escape',
    'tag input', 'one-time-code slot', 'combobox', 'select trigger', 'date picker', 'date range', 'temporal Escape',
  ]],
  ['pointerover', ['menubar trigger']],
  ['contextmenu', ['context menu open or close']],
  ['close', ['command palette reset']],
  ['change', ['multiselect checkbox', 'select source sync']],
  ['focusout', ['multiselect', 'combobox', 'select shell', 'date picker', 'date range', 'temporal']],
  ['focusin', ['one-time-code slot']],
  ['paste', ['one-time-code slot']],
  ['mousedown', ['combobox option']],
  ['scroll', ['select close']],
];

export const KIT_EVENT_TYPES: readonly string[] = Object.freeze(SLOTS.map(([type]) => type));

const registry: KitEntry[] = SLOTS.flatMap(([type, names]) => names.map((name) => ({ type, name, selector: null, handler: null })));

/**
 * Adds a handler: into its named slot when one is given and still empty, else at the end of the
 * registry. Used only while the front end loads.
 */
export function onKitEvent(type: string, selector: string, handler: KitHandler, slot?: string): void {
  const open = slot ? registry.find((e) => e.type === type && e.name === slot && e.handler === null) : undefined;
  if (open) {
    open.selector = selector;
    open.handler = handler;
  } else {
    registry.push({ type, name: slot ?? selector, selector, handler });
  }
}

/** The registry's entries in order, for inspection. */
export function kitRegistry(): ReadonlyArray<Readonly<KitEntry>> {
  return registry;
}

// The scope initialisers in their fixed order; each family fills its slot when the front end loads.
const SCOPE_SLOTS: readonly string[] = [
  'number, range, dual range and compare refresh', 'table filter', 'multiselect and tag input refresh', 'combobox list',
  'select enhancement', 'temporal field enhancement', 'countdown registration', 'tween values',
];
const initialisers: Array<{ name: string; init: KitInitialiser | null }> = SCOPE_SLOTS.map((name) => ({ name, init: null }));

/** Scope initialisers run in slot order, unslotted ones after them; each must be idempotent. */
export function onKitScope(initialiser: KitInitialiser, slot?: string): void {
  const open = slot ? initialisers.find((e) => e.name === slot && e.init === null) : undefined;
  if (open) open.init = initialiser;
  else initialisers.push({ name: slot ?? '', init: initialiser });
}

export function initKitScope(root: Element | ShadowRoot): void {
  const element = root instanceof Element ? root : root.firstElementChild;
  if (!element) return;
  for (const { init } of initialisers) {
    if (!init) continue;
    try {
      init(element);
    } catch (e) {
      uiLog('error', 'kit scope initialiser failed', { fields: { error: String(e) } });
    }
  }
}

export function kitEventTarget(event: Event): Element | null {
  const first = event.composedPath()[0];
  return first instanceof Element ? first : null;
}

function nearest(target: Element, selector: string): Element | null {
  if (selector === '*') return target;
  try {
    return target.closest(selector);
  } catch {
    return null;
  }
}

function dispatch(type: string, event: Event): void {
  if (type === 'click' && event.composedPath().some((n) => n instanceof Element && n.hasAttribute('data-pv-suppress-click'))) {
    return;
  }
  const target = kitEventTarget(event);
  if (!target) return;
  for (const entry of registry) {
    if (entry.type !== type || !entry.handler || !entry.selector) continue;
    const matched = nearest(target, entry.selector);
    if (!matched) continue;
    try {
      entry.handler(matched, event);
    } catch (e) {
      uiLog('error', 'kit behaviour failed', { fields: { behaviour: entry.name, error: String(e) } });
    }
  }
}

// Events that stay inside a plugin's shadow root (change, close, scroll, the kit's own input and
// change) never reach the document's listeners, so each plugin root is bound too; an event seen
// by one listener is skipped by the others, so a handler runs once per event.
const seen = new WeakSet<Event>();

function listenerFor(type: string) {
  return (event: Event) => {
    if (seen.has(event)) return;
    seen.add(event);
    dispatch(type, event);
  };
}

/** One capture listener per event type of the registry on `target` (the document once per window,
 * and each plugin shadow root); returns the unbinding. */
export function bindKitEvents(target: Document | ShadowRoot | EventTarget): () => void {
  const types = [...new Set(registry.map((e) => e.type))];
  const bound = types.map((type) => [type, listenerFor(type)] as const);
  for (const [type, listener] of bound) target.addEventListener(type, listener, true);
  return () => {
    for (const [type, listener] of bound) target.removeEventListener(type, listener, true);
  };
}

export function focusedElementOf(el: Element): Element | null {
  const root = el.getRootNode() as Document | ShadowRoot;
  return 'activeElement' in root ? root.activeElement : null;
}

export function moveFocus(items: readonly HTMLElement[], current: Element | null, step: number): boolean {
  if (items.length === 0) return false;
  const index = current ? items.indexOf(current as HTMLElement) : -1;
  const next = index < 0 ? (step > 0 ? 0 : items.length - 1) : (((index + step) % items.length) + items.length) % items.length;
  items[next].focus();
  return true;
}

let region: HTMLSpanElement | null = null;

/** Says a text through one shared live region; the same text twice is said twice. */
export function announce(text: string): void {
  if (!region || !region.isConnected) {
    region = document.createElement('span');
    region.className = 'pv-sr-only';
    region.setAttribute('role', 'status');
    document.body.append(region);
  }
  const live = region;
  live.textContent = '';
  requestAnimationFrame(() => {
    live.textContent = text;
  });
}

export function parseNumberAttribute(value: string | null | undefined, fallback: number): number {
  if (typeof value !== 'string' || value.trim() === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/** Commits a value the kit wrote into a control: `input` then `change`, both bubbling; `composed`
 * lets them cross the plugin's shadow boundary. */
export function commitEvents(control: Element, composed = false): void {
  control.dispatchEvent(new Event('input', { bubbles: true, composed }));
  control.dispatchEvent(new Event('change', { bubbles: true, composed }));
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** The window's language as the shell set it, resolved for date-time formatting. */
export function documentLocale(): string {
  return normalizeLocale(document.documentElement.lang || 'en');
}

/** The element of `id` in the node's own root (its shadow root, or the document). */
export function elementById(node: Node, id: string): HTMLElement | null {
  if (!id) return null;
  const root = node.getRootNode() as Document | ShadowRoot;
  return typeof root.getElementById === 'function' ? (root.getElementById(id) as HTMLElement | null) : null;
}

/** Whether `node` lies inside `container` across shadow boundaries of its own tree only. */
export function within(container: Element, node: EventTarget | null): boolean {
  return node instanceof Node && container.contains(node);
}

/** A kit text with its placeholders filled, first occurrence each. */
export function kitText(key: string, values: Record<string, string | number> = {}): string {
  let text = translate(key);
  for (const [name, value] of Object.entries(values)) text = text.replace(`{${name}}`, String(value));
  return text;
}

const counters = { tooltip: 0, command: 0, combobox: 0, select: 0, temporal: 0 };
const PREFIX = {
  tooltip: 'pv-tooltip-description-',
  command: 'pv-command-item-',
  combobox: 'pv-combobox-list-',
  temporal: 'pv-temporal-',
} as const;

/** Window-wide ids, never reused while the window lives; tooltip ids skip numbers the root holds. */
export function nextKitId(kind: keyof typeof PREFIX, root?: ParentNode): string {
  for (;;) {
    const id = `${PREFIX[kind]}${++counters[kind]}`;
    if (kind !== 'tooltip' || !root?.querySelector(`[id="${id}"]`)) return id;
  }
}

/** One enhanced select's ids: trigger and list share a number, options add their index. */
export function nextSelectIds(): { trigger: string; list: string; option: (index: number) => string } {
  const n = ++counters.select;
  return { trigger: `pv-select-trigger-${n}`, list: `pv-select-list-${n}`, option: (i) => `pv-select-option-${n}-${i}` };
}

export const kitInteractiveSelector: string = [
  '[data-pv-copy]', '[data-pv-copy-text]', '[data-pv-number-up]', '[data-pv-number-down]', '[data-pv-password-toggle]',
  '[data-pv-dropdown-toggle]', '[data-pv-context]', '[data-pv-multiselect]', '[data-pv-taginput]', '[data-pv-otp]',
  '[data-pv-combobox]', '.pv-temporal', '[data-pv-datepicker]', '[data-pv-daterange]', '[data-pv-datepicker-toggle]',
  '[data-pv-lightbox] a[href]', 'th[data-pv-sort]', '[role="menuitem"]', '.pv-command__item', '.pv-lightbox__nav',
  '.pv-lightbox__close', '.pv-select-trigger', '.pv-select-option',
].join(', ');

// The per-render enhancers, in the order the renderer runs them. The behaviour families fill them
// in; until then each does nothing.
export interface KitEnhancers {
  renderIcons(root: Element): void;
  renderCharts(root: Element, scope: string): void;
  describeTitles(root: Element): void;
  startMarquees(root: Element): KitStop;
  renderBadges(root: Element): void;
  startClocks(root: Element): KitStop;
  startCarousels(root: Element): KitStop;
  startRotators(root: Element): KitStop;
  bindTabs(root: Element): KitStop;
  captureChartValues(root: ShadowRoot, scope: string): void;
  forgetChartValues(scope: string): void;
  forgetTweenValues(scope: string): void;
}

const none = () => undefined;
const noStop = () => none;
export const kitEnhancers: KitEnhancers = {
  renderIcons: none,
  renderCharts: none,
  describeTitles: none,
  startMarquees: noStop,
  renderBadges: none,
  startClocks: noStop,
  startCarousels: noStop,
  startRotators: noStop,
  bindTabs: noStop,
  captureChartValues: none,
  forgetChartValues: none,
  forgetTweenValues: none,
};

/** Runs the enhancers on a fresh kit root; returns the stop functions of those that have one. */
export function enhanceKitRoot(root: Element, scope: string, options: { clocks: boolean }): KitStop[] {
  const k = kitEnhancers;
  k.renderIcons(root);
  k.renderCharts(root, scope);
  k.describeTitles(root);
  const stops = [k.startMarquees(root)];
  k.renderBadges(root);
  if (options.clocks) stops.push(k.startClocks(root));
  stops.push(k.startCarousels(root), k.startRotators(root), k.bindTabs(root));
  return stops;
}
