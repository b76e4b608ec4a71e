// Clocks and countdowns that tick in the front end, so a plugin renders them once: analog faces
// turned by the stylesheet's animations, text clocks in a language and time zone, and countdowns
// on one window-wide interval.
import { kitEnhancers, onKitScope, prefersReducedMotion, type KitStop } from './kit';
import { normalizeLocale } from '../locale/locale';

const SVG_NS = 'http://www.w3.org/2000/svg';
const CACHE_LIMIT = 64;
const MINUS = '\u2212';

const formatters = new Map<string, Intl.DateTimeFormat>();

/** A date-time formatter, cached per language and options; the cache is emptied at 64 entries. */
export function zonedFormatter(lang: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${lang}\u0000${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    if (formatters.size >= CACHE_LIMIT) formatters.clear();
    formatter = new Intl.DateTimeFormat(lang, options);
    formatters.set(key, formatter);
  }
  return formatter;
}

export function formatterCacheSize(): number {
  return formatters.size;
}

/** The zone when the platform knows it, else undefined (the system zone). */
export function knownZone(zone: string | null | undefined): string | undefined {
  const name = (zone ?? '').trim();
  if (name === '') return undefined;
  try {
    zonedFormatter('en', { timeZone: name });
    return name;
  } catch {
    return undefined;
  }
}

interface ZonedParts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

/** The calendar date and time of day of `now` in the zone. */
export function zonedParts(now: Date, zone: string | undefined): ZonedParts {
  const options: Intl.DateTimeFormatOptions = {
    year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric', hourCycle: 'h23',
    ...(zone ? { timeZone: zone } : {}),
  };
  const parts = zonedFormatter('en-GB', options).formatToParts(now);
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  return { year: get('year'), month: get('month'), day: get('day'), hour: get('hour') % 24, minute: get('minute'), second: get('second') };
}

/** The ISO 8601 week of a calendar date. */
export function isoWeek(year: number, month: number, day: number): number {
  const date = new Date(Date.UTC(year, month - 1, day));
  const weekday = (date.getUTCDay() + 6) % 7;
  const thursday = new Date(date.getTime() + (3 - weekday) * 86_400_000);
  const jan4 = new Date(Date.UTC(thursday.getUTCFullYear(), 0, 4));
  const firstMonday = jan4.getTime() - ((jan4.getUTCDay() + 6) % 7) * 86_400_000;
  return 1 + Math.round((thursday.getTime() - firstMonday) / (7 * 86_400_000));
}

/** The zone's offset as "UTC+5:30", "UTC−3" (U+2212) or "UTC±0". */
export function offsetText(now: Date, zone: string | undefined): string {
  const at = new Date(Math.floor(now.getTime() / 1000) * 1000);
  let minutes: number;
  try {
    const p = zonedParts(at, zone);
    minutes = Math.round((Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - at.getTime()) / 60_000);
  } catch {
    minutes = NaN;
  }
  if (!Number.isFinite(minutes) || minutes === 0) return 'UTC±0';
  const sign = minutes > 0 ? '+' : MINUS;
  const abs = Math.abs(minutes);
  const rest = abs % 60;
  return `UTC${sign}${Math.floor(abs / 60)}${rest === 0 ? '' : `:${String(rest).padStart(2, '0')}`}`;
}

const FORMATS = new Set(['time', 'date', 'weekday', 'week', 'offset', 'unix']);

/** The text of a text clock for its format, zone (attribute value), language and seconds. */
export function clockText(now: Date, format: string, zoneAttr: string | null, langAttr: string | null, seconds: boolean): string {
  const kind = FORMATS.has(format) ? format : 'time';
  const zone = knownZone(zoneAttr);
  const lang = normalizeLocale(langAttr && langAttr.trim() !== '' ? langAttr : 'en');
  const withZone = zone ? { timeZone: zone } : {};
  switch (kind) {
    case 'date':
      return zonedFormatter(lang, { day: 'numeric', month: 'long', ...withZone }).format(now);
    case 'weekday':
      return zonedFormatter(lang, { weekday: 'long', ...withZone }).format(now);
    case 'week': {
      const p = zonedParts(now, zone);
      return String(isoWeek(p.year, p.month, p.day));
    }
    case 'offset':
      return offsetText(now, zone);
    case 'unix':
      return String(Math.floor(now.getTime() / 1000));
    default:
      return zonedFormatter(lang, {
        hour: '2-digit', minute: '2-digit', ...(seconds ? { second: '2-digit' } : {}), hourCycle: 'h23', ...withZone,
      }).format(now);
  }
}

// ---- analog faces ----

const HANDS: ReadonlyArray<readonly [string, string, number]> = [
  ['pv-clock-hour', '26', 43_200],
  ['pv-clock-minute', '14', 3_600],
  ['pv-clock-second', '12', 60],
];

function svgElement(doc: Document, tag: string, attributes: Record<string, string>): SVGElement {
  const el = doc.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  return el;
}

function buildFace(el: Element): void {
  const doc = el.ownerDocument;
  const svg = svgElement(doc, 'svg', { viewBox: '0 0 100 100', 'aria-hidden': 'true', class: 'pv-clock-face' });
  svg.append(svgElement(doc, 'circle', { cx: '50', cy: '50', r: '47', class: 'pv-clock-dial' }));
  for (let i = 0; i < 12; i++) {
    const major = i % 3 === 0;
    svg.append(svgElement(doc, 'line', {
      x1: '50', y1: major ? '8' : '10', x2: '50', y2: major ? '17' : '15', transform: `rotate(${i * 30} 50 50)`,
      class: major ? 'pv-clock-tick pv-active' : 'pv-clock-tick',
    }));
  }
  for (const [name, tip] of HANDS) svg.append(svgElement(doc, 'line', { x1: '50', y1: '54', x2: '50', y2: tip, class: `pv-clock-hand ${name}` }));
  svg.append(svgElement(doc, 'circle', { cx: '50', cy: '50', r: '3.5', class: 'pv-clock-cap' }));
  el.replaceChildren(svg);
}

function syncFace(el: Element): void {
  const p = zonedParts(new Date(), knownZone(el.getAttribute('data-clock')));
  const daySeconds = p.hour * 3600 + p.minute * 60 + p.second;
  for (const [name, , period] of HANDS) {
    const hand = el.querySelector<SVGElement>(`.${name}`);
    if (!hand) continue;
    hand.style.animationDuration = `${period}s`;
    hand.style.animationDelay = `-${daySeconds % period}s`;
  }
}

function startClocks(root: Element): KitStop {
  const faces = Array.from(root.querySelectorAll('[data-clock]'));
  const texts = Array.from(root.querySelectorAll('[data-clock-text]'));
  if (faces.length === 0 && texts.length === 0) return () => undefined;
  for (const face of faces) {
    buildFace(face);
    syncFace(face);
  }
  const refreshTexts = () => {
    const now = new Date();
    for (const el of texts) {
      const text = clockText(now, el.getAttribute('data-clock-format') ?? 'time', el.getAttribute('data-clock-text'),
        el.getAttribute('data-clock-lang'), el.getAttribute('data-clock-seconds') !== 'false');
      if (el.textContent !== text) el.textContent = text;
    }
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const tick = () => {
    refreshTexts();
    if (prefersReducedMotion()) faces.forEach(syncFace);
    timer = setTimeout(tick, 1000 - (Date.now() % 1000));
  };
  tick();
  const doc = root.ownerDocument;
  const onVisible = () => {
    if (doc.visibilityState !== 'visible') return;
    faces.forEach(syncFace);
    refreshTexts();
  };
  doc.addEventListener('visibilitychange', onVisible);
  return () => {
    clearTimeout(timer);
    doc.removeEventListener('visibilitychange', onVisible);
  };
}

// ---- countdowns ----

const PARTS = ['days', 'hours', 'minutes', 'seconds'] as const;
const kept = new Set<Element>();
let countdownTimer: ReturnType<typeof setInterval> | undefined;

/** The parts of a remaining time in milliseconds; all zero once it is over. */
export function countdownParts(remaining: number): Record<(typeof PARTS)[number], number> {
  if (!(remaining > 0)) return { days: 0, hours: 0, minutes: 0, seconds: 0 };
  return {
    days: Math.floor(remaining / 86_400_000),
    hours: Math.floor(remaining / 3_600_000) % 24,
    minutes: Math.floor(remaining / 60_000) % 60,
    seconds: Math.floor(remaining / 1000) % 60,
  };
}

/** Updates a countdown; reports whether it still runs, or null when its target is unreadable. */
function updateCountdown(el: Element): boolean | null {
  const target = Date.parse(el.getAttribute('data-pv-countdown') ?? '');
  if (!Number.isFinite(target)) return null;
  const remaining = target - Date.now();
  const parts = countdownParts(remaining);
  for (const part of Array.from(el.querySelectorAll('[data-pv-countdown-part]'))) {
    const name = part.getAttribute('data-pv-countdown-part') as (typeof PARTS)[number];
    if (!PARTS.includes(name)) continue;
    const text = String(parts[name]).padStart(2, '0');
    if (part.textContent !== text) part.textContent = text;
  }
  if (remaining > 0) return true;
  el.classList.add('is-done');
  const done = el.querySelector<HTMLElement>('[data-pv-countdown-done]');
  if (done) done.hidden = false;
  return false;
}

function tickCountdowns(): void {
  for (const el of Array.from(kept)) {
    if (!el.isConnected || updateCountdown(el) !== true) kept.delete(el);
  }
  if (kept.size === 0 && countdownTimer !== undefined) {
    clearInterval(countdownTimer);
    countdownTimer = undefined;
  }
}

export function runningCountdowns(): number {
  return kept.size;
}

onKitScope((root) => {
  for (const el of Array.from(root.querySelectorAll('[data-pv-countdown]'))) {
    if (updateCountdown(el) !== true || kept.has(el)) continue;
    kept.add(el);
    countdownTimer ??= setInterval(tickCountdowns, 1000);
  }
}, 'countdown registration');

Object.assign(kitEnhancers, { startClocks });
