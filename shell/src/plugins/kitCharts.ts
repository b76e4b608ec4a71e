// Numbers and charts that move instead of jumping: the last value shown by a tweened number, a
// donut ring and a progress fill is remembered per render scope and key, and the next render of
// the same scope animates from it. Sparklines are drawn from their points.
import { kitEnhancers, onKitScope, prefersReducedMotion } from './kit';

const SVG_NS = 'http://www.w3.org/2000/svg';
const DEFAULT_DURATION_MS = 240;

const tweenValues = new Map<string, number>();
const tweenTokens = new Map<string, number>();
const donutOffsets = new Map<string, string>();
const progressWidths = new Map<string, string>();
const chartGenerations = new Map<string, number>();
let tweenCounter = 0;
let chartCounter = 0;

function numberAttribute(value: string | null): number | null {
  if (value === null || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/** Each element's identity within its kind: `key:<k>` when every non-empty key is distinct,
 * `single` for a lone element, none otherwise. */
export function identities(elements: readonly Element[]): Array<string | null> {
  const keys = elements.map((el) => (el.getAttribute('data-pv-key') ?? '').trim());
  const filled = keys.filter((k) => k !== '');
  const distinct = new Set(filled).size === filled.length;
  return keys.map((k) => {
    if (k !== '' && distinct) return `key:${k}`;
    return elements.length === 1 ? 'single' : null;
  });
}

function keyed(root: Element, selector: string): Array<[HTMLElement, string | null]> {
  const elements = Array.from(root.querySelectorAll<HTMLElement>(selector));
  const ids = identities(elements);
  return elements.map((el, i) => [el, ids[i]]);
}

function forget(store: Map<string, unknown>, scope: string, keep?: Set<string>): void {
  const prefix = `${scope}#`;
  for (const key of Array.from(store.keys())) if (key.startsWith(prefix) && !keep?.has(key)) store.delete(key);
}

function twoFrames(fn: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

function nextGeneration(key: string): number {
  const generation = ++chartCounter;
  chartGenerations.set(key, generation);
  return generation;
}

// ---- charts ----

function drawDonut(el: HTMLElement, key: string | null): void {
  const value = numberAttribute(el.getAttribute('data-value'));
  const max = numberAttribute(el.getAttribute('data-max')) ?? 100;
  if (value === null || max <= 0) return;
  const fraction = Math.min(1, Math.max(0, value / max));
  const target = String(100 - fraction * 100);
  const remembered = key ? donutOffsets.get(key) : undefined;
  if (key && remembered === undefined) donutOffsets.set(key, target);
  const doc = el.ownerDocument;
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 36 36');
  svg.setAttribute('aria-hidden', 'true');
  const circle = (extra: Record<string, string>) => {
    const c = doc.createElementNS(SVG_NS, 'circle');
    for (const [k, v] of Object.entries({ cx: '18', cy: '18', r: '15.915', fill: 'none', 'stroke-width': '3.2', ...extra })) c.setAttribute(k, v);
    return c;
  };
  const track = circle({ style: 'stroke: var(--pv-chart-track)' });
  const fill = circle({
    stroke: 'currentColor', 'stroke-linecap': 'round', 'stroke-dasharray': '100 100', transform: 'rotate(-90 18 18)', class: 'pv-donut-fill',
  });
  fill.style.strokeDashoffset = remembered ?? target;
  svg.append(track, fill);
  el.prepend(svg);
  if (!key || remembered === undefined || Number(remembered) === Number(target)) return;
  const generation = nextGeneration(key);
  twoFrames(() => {
    if (chartGenerations.get(key) !== generation) return;
    fill.style.strokeDashoffset = target;
    donutOffsets.set(key, target);
  });
}

function setupProgress(child: HTMLElement, key: string | null): void {
  const width = child.style.width;
  if (!key || width === '') return;
  const remembered = progressWidths.get(key);
  if (remembered === undefined) {
    progressWidths.set(key, width);
    return;
  }
  if (remembered === width) return;
  child.style.width = remembered;
  const generation = nextGeneration(key);
  twoFrames(() => {
    if (chartGenerations.get(key) !== generation) return;
    child.style.width = width;
    progressWidths.set(key, width);
  });
}

/** The polyline points of a sparkline, or null when fewer than two points read as numbers. */
export function sparklinePoints(values: readonly number[]): string | null {
  if (values.length < 2 || values.some((v) => !Number.isFinite(v))) return null;
  const min = Math.min(...values);
  const range = Math.max(...values) - min || 1;
  const n = values.length;
  return values.map((v, i) => `${num((i / (n - 1)) * 100)},${num(30 - ((v - min) / range) * 28)}`).join(' ');
}

function num(n: number): string {
  return String(Number(n.toPrecision(12)));
}

function drawSparkline(el: HTMLElement): void {
  const raw = el.getAttribute('data-points') ?? '';
  const values = raw.split(',').map((p) => numberAttribute(p) ?? NaN);
  const points = sparklinePoints(values);
  if (points === null) return;
  const doc = el.ownerDocument;
  const svg = doc.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries({ viewBox: '0 0 100 32', preserveAspectRatio: 'none', 'aria-hidden': 'true' })) svg.setAttribute(k, v);
  const line = doc.createElementNS(SVG_NS, 'polyline');
  const attributes = {
    points, fill: 'none', stroke: 'currentColor', 'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
    'vector-effect': 'non-scaling-stroke',
  };
  for (const [k, v] of Object.entries(attributes)) line.setAttribute(k, v);
  svg.append(line);
  el.replaceChildren(svg);
}

function progressChildren(root: Element): Array<[HTMLElement, string | null]> {
  const out: Array<[HTMLElement, string | null]> = [];
  for (const [bar, id] of keyed(root, '.pv-progress:not(progress)')) {
    for (const child of Array.from(bar.children)) if (child instanceof HTMLElement) out.push([child, id]);
  }
  return out;
}

function renderCharts(root: Element, scope: string): void {
  const seen = new Set<string>();
  for (const [el, id] of keyed(root, '[data-chart="donut"]')) {
    const key = id ? `${scope}#donut:${id}` : null;
    if (key) seen.add(key);
    drawDonut(el, key);
  }
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-chart="sparkline"]'))) drawSparkline(el);
  for (const [child, id] of progressChildren(root)) {
    const key = id ? `${scope}#bar:${id}` : null;
    if (key) seen.add(key);
    setupProgress(child, key);
  }
  forget(donutOffsets, scope, seen);
  forget(progressWidths, scope, seen);
}

function captureChartValues(shadow: ShadowRoot, scope: string): void {
  const root = shadow.querySelector('.pv-root');
  if (!root) return;
  const view = root.ownerDocument.defaultView ?? window;
  for (const [el, id] of keyed(root, '[data-chart="donut"]')) {
    const fill = el.querySelector<SVGElement>('.pv-donut-fill');
    if (!id || !fill) continue;
    const key = `${scope}#donut:${id}`;
    const offset = view.getComputedStyle(fill).strokeDashoffset || fill.style.strokeDashoffset;
    if (offset) donutOffsets.set(key, String(parseFloat(offset)));
    nextGeneration(key);
  }
  for (const [child, id] of progressChildren(root)) {
    if (!id) continue;
    const key = `${scope}#bar:${id}`;
    const computed = view.getComputedStyle(child).width;
    const width = computed && computed !== 'auto' ? computed : child.style.width;
    if (width && width !== 'auto') progressWidths.set(key, width);
    nextGeneration(key);
  }
}

// ---- tweens ----

export interface TweenNumber {
  prefix: string;
  suffix: string;
  value: number;
  decimals: number;
  separator: string;
}

/** The first number of a text with its surroundings; null when there is none worth tweening. */
export function parseTweenNumber(text: string): TweenNumber | null {
  const match = /-?\d+(?:([.,])(\d+))?/.exec(text);
  if (!match) return null;
  const decimals = match[2]?.length ?? 0;
  const separator = match[1] ?? '.';
  const value = Number(match[0].replace(',', '.'));
  if (decimals > 20 || !Number.isFinite(value)) return null;
  return { prefix: text.slice(0, match.index), suffix: text.slice(match.index + match[0].length), value, decimals, separator };
}

export function formatTween(format: TweenNumber, value: number): string {
  const digits = value.toFixed(format.decimals).replace('.', format.separator);
  return `${format.prefix}${digits}${format.suffix}`;
}

/** The eased progress of a tween at `p` of its duration. */
export function tweenEase(p: number): number {
  const t = Math.min(1, Math.max(0, p));
  return 1 - (1 - t) ** 3;
}

/** `--pv-dur-slow` as milliseconds: ms or unitless as such, s times 1000, else 240. */
export function durationMs(value: string): number {
  const match = /^\s*(-?\d*\.?\d+)\s*(ms|s)?\s*$/.exec(value);
  if (!match) return DEFAULT_DURATION_MS;
  const n = Number(match[1]) * (match[2] === 's' ? 1000 : 1);
  return Number.isFinite(n) && n >= 0 ? n : DEFAULT_DURATION_MS;
}

function tween(el: HTMLElement, key: string): void {
  const text = el.textContent ?? '';
  const format = parseTweenNumber(text);
  if (!format) return;
  const token = ++tweenCounter;
  tweenTokens.set(key, token);
  const from = tweenValues.get(key);
  const to = format.value;
  if (from === undefined || from === to || prefersReducedMotion()) {
    tweenValues.set(key, to);
    return;
  }
  const view = el.ownerDocument.defaultView ?? window;
  const duration = durationMs(view.getComputedStyle(el).getPropertyValue('--pv-dur-slow'));
  if (duration === 0) {
    tweenValues.set(key, to);
    return;
  }
  el.textContent = formatTween(format, from);
  const start = performance.now();
  const step = (now: number) => {
    if (tweenTokens.get(key) !== token || !el.isConnected) return;
    const p = Math.min(1, (now - start) / duration);
    if (p >= 1) {
      el.textContent = text;
      tweenValues.set(key, to);
      return;
    }
    const shown = from + (to - from) * tweenEase(p);
    el.textContent = formatTween(format, shown);
    tweenValues.set(key, shown);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

onKitScope((root) => {
  const scope = root.getAttribute('data-pv-scope');
  if (scope === null) return;
  const seen = new Set<string>();
  for (const [el, id] of keyed(root, '[data-pv-tween]')) {
    if (!id) continue;
    const key = `${scope}#${id}`;
    seen.add(key);
    tween(el, key);
  }
  forget(tweenValues, scope, seen);
}, 'tween values');

Object.assign(kitEnhancers, {
  renderCharts,
  captureChartValues,
  forgetChartValues: (scope: string) => {
    forget(donutOffsets, scope);
    forget(progressWidths, scope);
    forget(chartGenerations, scope);
  },
  forgetTweenValues: (scope: string) => {
    forget(tweenValues, scope);
    forget(tweenTokens, scope);
  },
});
