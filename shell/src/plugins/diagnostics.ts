// Warnings in a plugin's own log about its markup: once per distinct problem and surface, re-armed
// by the first rendering of that surface without the problem.
import { type JsonObject } from '../ipc/payloads';
import { uiLog } from '../ipc/wrappers';
import { isKitClass } from '../kit/kitClasses';
import type { DropRecord } from './sanitizer';
import { MAX_NESTING, MAX_PARSER_STEPS, scanMarkup } from './markupScan';
import { SVG_NS } from './sanitizeRules';

export type FindingKind = 'drops' | 'classes' | 'inlineStyle' | 'unnamedControl' | 'localeKey' | 'kpiValue';
export type DesignKind = Exclude<FindingKind, 'drops' | 'classes'>;

const MEMORY_LIMIT = 32;
const KPI_LIMIT = 12;
const memory = new Map<string, Set<string>>();
const compare = (a: string, b: string) => a.localeCompare(b);

export function forgetFindingsForTests(): void {
  memory.clear();
  refusals.clear();
}

/** The items not reported yet for this kind and surface; an empty list re-arms them. */
export function rememberNewFindings(kind: FindingKind, surfaceKey: string, items: readonly string[]): string[] {
  const key = `${kind}|${surfaceKey}`;
  if (items.length === 0) {
    memory.delete(key);
    return [];
  }
  let seen = memory.get(key);
  if (!seen) memory.set(key, (seen = new Set()));
  const fresh: string[] = [];
  for (const item of items) {
    if (seen.size >= MEMORY_LIMIT) break;
    if (seen.has(item)) continue;
    seen.add(item);
    fresh.push(item);
  }
  return fresh;
}

const surfaceKey = (pluginId: string, tileId: string, target: string) => `${pluginId}/${tileId}/${target}`;
const surfaceText = (tileId: string, target: string) => `"${tileId}" (${target})`;
const warn = (pluginId: string, message: string, fields: JsonObject) => uiLog('warn', message, { pluginId, fields });

/** More elements than one frame can build and lay out: such a rendering is not drawn at all. */
export const MAX_RENDER_ELEMENTS = 20_000;
/**
 * A tile is a small box in the bar, and every pass of it holds the frame of the whole bar: a
 * tile's rendering gets the share of a frame that a box of its size can use.
 */
export const MAX_TILE_ELEMENTS = 1_500;
/** Attributes, each set one by one on a growing element by the sanitiser: a few per element. */
export const MAX_ELEMENT_ATTRIBUTES = 100;
export const MAX_RENDER_ATTRIBUTES = 40_000;
export const MAX_TILE_ATTRIBUTES = 3_000;
/** Characters of markup: what a plugin's one message can carry, and a tile's share of it. */
export const MAX_RENDER_CHARS = 1_048_576;
export const MAX_TILE_CHARS = 262_144;

export const renderElementLimit = (target: string): number => (target === 'tile' ? MAX_TILE_ELEMENTS : MAX_RENDER_ELEMENTS);

/** The element tags in markup, counted without parsing it: a bound checked before the parse. */
export function countElementTags(html: string): number {
  let n = 0;
  for (let at = html.indexOf('<'); at !== -1; at = html.indexOf('<', at + 1)) {
    const c = html.charCodeAt(at + 1);
    if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) n++;
  }
  return n;
}

export type RenderMeasure = 'chars' | 'elements' | 'attributes' | 'elementAttributes' | 'nesting' | 'steps';

/** What a rendering would cost, found before it is parsed; `over` names the first bound it passes. */
export interface RenderSize {
  over: RenderMeasure | null;
  /** The figure of that measure, and whether the count stopped before the end of the markup. */
  value: number;
  partial: boolean;
}

const LIMITS: Record<RenderMeasure, (target: string) => number> = {
  chars: (t) => (t === 'tile' ? MAX_TILE_CHARS : MAX_RENDER_CHARS),
  elements: renderElementLimit,
  attributes: (t) => (t === 'tile' ? MAX_TILE_ATTRIBUTES : MAX_RENDER_ATTRIBUTES),
  elementAttributes: () => MAX_ELEMENT_ATTRIBUTES,
  nesting: () => MAX_NESTING,
  steps: () => MAX_PARSER_STEPS,
};

/** A rendering measured against its surface's bounds without building anything of it. */
export function measureRendering(html: string, target: string): RenderSize {
  const limit = (m: RenderMeasure) => LIMITS[m](target);
  const chars: RenderSize = { over: 'chars', value: html.length, partial: false };
  // More tags than elements allowed: refused without following the parser.
  const tags = countElementTags(html);
  if (tags > limit('elements')) return { over: 'elements', value: tags, partial: false };
  if (html.length > MAX_RENDER_CHARS) return chars;
  const cost = scanMarkup(html, { elements: limit('elements'), attributes: limit('attributes'), elementAttributes: limit('elementAttributes') });
  if (cost.over === null) return html.length > limit('chars') ? chars : { over: null, value: cost.elements, partial: false };
  const value = { elements: cost.elements, attributes: cost.attributes, elementAttributes: cost.mostAttributes, nesting: cost.depth, steps: cost.steps }[cost.over];
  return { over: cost.over, value, partial: cost.stopped && (cost.over === 'elements' || cost.over === 'attributes') };
}

const REFUSED_TEXT: Record<RenderMeasure, (value: string, limit: number) => string> = {
  chars: (v, l) => `${v} characters, more than the ${l} one frame can draw`,
  elements: (v, l) => `${v} elements, more than the ${l} one frame can draw`,
  attributes: (v, l) => `${v} attributes, more than the ${l} one frame can draw`,
  elementAttributes: (v, l) => `an element with ${v} attributes, more than the ${l} one element may have`,
  nesting: (v, l) => `elements nested ${v} deep, more than the ${l} one frame can build`,
  steps: (v, l) => `${v} steps of the parser's bookkeeping, more than the ${l} one frame can take`,
};

// A refused surface is said once, then counted while the same content comes again: a plugin
// that keeps sending what cannot be drawn gets one line a minute at most, with the number
// refused since. Other content, or the plugin started again, is said again at once.
const REFUSAL_REPEAT_MS = 60_000;
const REFUSAL_SURFACES = 256;
const refusals = new Map<string, { saidAt: number; unsaid: number; digest: number; measure: RenderMeasure; most: number }>();

/** A cheap fingerprint of refused content: whether the next refusal is of the same content. */
function digestOf(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return (h ^ text.length) >>> 0;
}

/** The refusals of a plugin forgotten: it started again, and what it sends now is said anew. */
export function forgetPluginRefusals(pluginId: string): void {
  for (const key of [...refusals.keys()]) if (key.startsWith(`${pluginId}/`)) refusals.delete(key);
}

/** False, said in the plugin's log once and then counted, when a rendering is more than its surface may hold. */
export function checkRenderSize(pluginId: string, tileId: string, target: string, size: RenderSize, html: string, now = Date.now()): boolean {
  const key = surfaceKey(pluginId, tileId, target);
  const measure = size.over;
  if (measure === null) {
    refusals.delete(key);
    return true;
  }
  const limit = LIMITS[measure](target);
  const surface = surfaceText(tileId, target);
  const digest = digestOf(html);
  const seen = refusals.get(key);
  if (!seen || seen.digest !== digest) {
    if (!seen && refusals.size >= REFUSAL_SURFACES) refusals.clear();
    refusals.set(key, { saidAt: now, unsaid: 0, digest, measure, most: 0 });
    const value = `${size.partial ? 'at least ' : ''}${size.value}`;
    warn(pluginId, `rendering of ${surface} refused: ${REFUSED_TEXT[measure](value, limit)}; send less markup`, {
      tileId, target, [measure]: size.value, limit,
    });
    return false;
  }
  seen.unsaid++;
  seen.most = Math.max(seen.most, size.value);
  if (now - seen.saidAt >= REFUSAL_REPEAT_MS) {
    warn(pluginId, `rendering of ${surface} still refused: ${seen.unsaid} more renderings of ${REFUSED_TEXT[measure](`up to ${seen.most}`, limit)}`, {
      tileId, target, refused: seen.unsaid, [measure]: seen.most, limit,
    });
    refusals.set(key, { ...seen, saidAt: now, unsaid: 0, most: 0 });
  }
  return false;
}

export function reportDrops(pluginId: string, tileId: string, target: string, records: readonly DropRecord[]): void {
  const groups = new Map<string, { what: string; reason: string; count: number }>();
  for (const r of records) {
    const key = `${r.what}\u0000${r.reason}`;
    const group = groups.get(key);
    if (group) group.count++;
    else groups.set(key, { what: r.what, reason: r.reason, count: 1 });
  }
  const sorted = [...groups.entries()].sort(([, a], [, b]) => compare(a.what, b.what) || compare(a.reason, b.reason));
  const fresh = new Set(rememberNewFindings('drops', surfaceKey(pluginId, tileId, target), sorted.map(([k]) => k)));
  if (fresh.size === 0) return;
  const dropped = sorted.filter(([k]) => fresh.has(k)).map(([, g]) => g);
  const list = dropped.map((g) => (g.count > 1 ? `${g.what} (${g.count})` : g.what)).join(', ');
  warn(pluginId, `markup removed from ${surfaceText(tileId, target)}: ${list}`, {
    tileId, target, dropped: dropped.map((g) => ({ what: g.what, count: g.count, reason: g.reason })),
  });
}

export function reportUnknownKitClasses(pluginId: string, tileId: string, target: string, fragment: ParentNode): void {
  const unknown = new Set<string>();
  for (const el of Array.from(fragment.querySelectorAll('[class]'))) {
    for (const name of Array.from(el.classList)) if (name.startsWith('pv-') && !isKitClass(name)) unknown.add(name);
  }
  const fresh = rememberNewFindings('classes', surfaceKey(pluginId, tileId, target), [...unknown].sort(compare));
  if (fresh.length === 0) return;
  warn(
    pluginId,
    `unknown pv-* classes in ${surfaceText(tileId, target)}: ${fresh.join(', ')}. These classes have no matching rule in the loaded UI kit; use ui_kit to choose supported classes or remove the pv- prefix.`,
    { tileId, target, unknownClasses: fresh },
  );
}

export interface DesignFinding {
  kind: DesignKind;
  what: string;
  property?: string;
}

const isHtml = (el: Element) => el.namespaceURI !== SVG_NS;
const SPACING = /^(margin|padding)(-|$)|^(gap|row-gap|column-gap)$/;
const LAYOUT_DISPLAY = new Set(['flex', 'grid', 'inline-flex', 'inline-grid']);

function inlineStyleFindings(fragment: ParentNode, target: string, out: DesignFinding[]): void {
  for (const el of Array.from(fragment.querySelectorAll('[style]'))) {
    if (!isHtml(el)) continue;
    const tileWidth = target === 'tile' && (el.classList.contains('pv-tile') || el.parentNode === fragment);
    for (const piece of (el.getAttribute('style') ?? '').split(';')) {
      const colon = piece.indexOf(':');
      if (colon < 0) continue;
      const property = piece.slice(0, colon).trim().toLowerCase();
      const value = piece.slice(colon + 1).trim().toLowerCase();
      const hit =
        SPACING.test(property) ||
        property === 'font-size' ||
        property === 'text-align' ||
        (property === 'display' && LAYOUT_DISPLAY.has(value)) ||
        (tileWidth && (property === 'width' || property === 'min-width'));
      if (hit) out.push({ kind: 'inlineStyle', what: `${el.localName}[style: ${property}]`, property });
    }
  }
}

const named = (el: Element, name: string) => (el.getAttribute(name) ?? '').trim() !== '';

function unnamedControlFindings(fragment: ParentNode, out: DesignFinding[]): void {
  for (const el of Array.from(fragment.querySelectorAll('button, [data-action]'))) {
    if ((el.textContent ?? '').trim() !== '') continue;
    if (named(el, 'title') || named(el, 'aria-label') || named(el, 'aria-labelledby')) continue;
    const img = el.querySelector('img[alt]');
    if (img && named(img, 'alt')) continue;
    if (!el.querySelector('[data-lucide], svg, img')) continue;
    const action = el.getAttribute('data-action');
    const what = action !== null ? `${el.localName}[data-action="${action}"]` : el.id ? `${el.localName}#${el.id}` : el.localName;
    out.push({ kind: 'unnamedControl', what });
  }
}

const DOTTED = /^[a-z][a-z0-9_]*(\.[A-Za-z0-9_]+)+$/;
const LITERAL_PARENTS = 'code, kbd, pre, samp, var, a';

function localeKeyFindings(fragment: ParentNode, pluginId: string, tileId: string, out: DesignFinding[]): void {
  const doc = (fragment as Node).ownerDocument ?? document;
  const walker = doc.createTreeWalker(fragment as Node, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = (node.nodeValue ?? '').trim();
    if (!DOTTED.test(text)) continue;
    if (node.parentElement?.closest(LITERAL_PARENTS)) continue;
    const segments = text.split('.');
    if (segments.slice(1).some((s) => !/[A-Za-z]/.test(s))) continue;
    if (segments.length >= 3 || segments[0] === pluginId || segments[0] === tileId) out.push({ kind: 'localeKey', what: text });
  }
}

function kpiFindings(fragment: ParentNode, out: DesignFinding[]): void {
  for (const el of Array.from(fragment.querySelectorAll('.pv-kpi-value'))) {
    const text = (el.textContent ?? '').trim();
    if (text.length > KPI_LIMIT) out.push({ kind: 'kpiValue', what: `"${text}" (${text.length} chars)` });
  }
}

export function collectDesignFindings(pluginId: string, tileId: string, target: string, fragment: ParentNode): DesignFinding[] {
  const out: DesignFinding[] = [];
  inlineStyleFindings(fragment, target, out);
  unnamedControlFindings(fragment, out);
  localeKeyFindings(fragment, pluginId, tileId, out);
  kpiFindings(fragment, out);
  return out;
}

function styleHints(properties: Set<string>): string {
  const any = (test: (p: string) => boolean) => [...properties].some(test);
  const hints: string[] = [];
  if (any((p) => SPACING.test(p))) hints.push('margin/padding/gap → spacing is automatic, use pv-stack, pv-inline, pv-tight or pv-flush');
  if (properties.has('font-size')) hints.push('font-size → pv-text-xs/-s/-m/-l/-xl/-hero');
  if (properties.has('text-align')) hints.push('text-align → pv-center');
  if (properties.has('display')) hints.push('display:flex/grid → pv-inline, pv-stack or pv-grid with --pv-grid-cols');
  if (properties.has('width') || properties.has('min-width')) {
    hints.push('width/min-width on the tile → the tile hugs its content (pv-mono, data-marquee, data-rotator; see ui_kit tileSizing)');
  }
  return hints.join('; ');
}

const DESIGN_TEXT: Record<DesignKind, (surface: string, list: string, hints: string) => string> = {
  inlineStyle: (s, l, h) =>
    `inline style in ${s}: ${l} — ${h}. style= is fine for a data value (a progress width, --pv-chart-value, --pv-grid-cols).`,
  unnamedControl: (s, l) =>
    `unnamed icon-only controls in ${s}: ${l} — add title="…" AND aria-label="…" with the same text; the shell turns title into its themed tooltip, so without one the control has no name and no tooltip.`,
  localeKey: (s, l) =>
    `raw locale keys rendered as text in ${s}: ${l} — t() ran before initialize or the key is missing: render from @app.on_ready and add the key to locales/en.json (wrap literal dotted text in <code> to silence this).`,
  kpiValue: (s, l) =>
    `long KPI values in ${s}: ${l} — pv-kpi-value sits in a 2-column grid at the xl type step; round or drop units, or use one pv-stat instead.`,
};
const DESIGN_ORDER: DesignKind[] = ['inlineStyle', 'unnamedControl', 'localeKey', 'kpiValue'];

export function reportDesignFindings(pluginId: string, tileId: string, target: string, fragment: ParentNode): void {
  const findings = collectDesignFindings(pluginId, tileId, target, fragment);
  const key = surfaceKey(pluginId, tileId, target);
  for (const kind of DESIGN_ORDER) {
    const mine = findings.filter((f) => f.kind === kind);
    const fresh = rememberNewFindings(kind, key, [...new Set(mine.map((f) => f.what))]);
    if (fresh.length === 0) continue;
    const properties = new Set(mine.filter((f) => fresh.includes(f.what)).map((f) => f.property ?? ''));
    warn(pluginId, DESIGN_TEXT[kind](surfaceText(tileId, target), fresh.join(', '), styleHints(properties)), {
      tileId, target, kind, findings: fresh,
    });
  }
}
