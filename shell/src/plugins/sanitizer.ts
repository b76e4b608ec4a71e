// Plugin markup is parsed into an inert template and rebuilt node by node from the allowlists;
// nothing of the parsed tree is ever adopted or serialised again. The rebuilt nodes are made in a
// private inert document and the finished fragment is adopted into the window's in one move: made
// there directly, each form control inserted costs more as the tree around it grows.
import {
  ALLOWED_ELEMENTS, AUDIO_ATTRIBUTES, AUTOFOCUS_CONTROLS, BUTTON_TYPES, COMMAND_VALUES, CONTROL_ATTRIBUTES,
  CONTROL_ELEMENTS, DATA_ATTRIBUTE, DEFAULT_FLYOUT_WIDTH, DROPPED_ELEMENTS, FORM_ATTRIBUTES, GLOBAL_ATTRIBUTES,
  INPUT_TYPES, INTERACTION_ATTRIBUTES, MAX_FLYOUT_PX, PLAYER_FIXED, PLAYER_OWNED, REASONS, RESERVED_HOSTS,
  SIZED_ELEMENTS, SOURCE_ATTRIBUTES, SVG_ATTRIBUTES, SVG_ELEMENTS, SVG_NS, TRACK_ATTRIBUTES, TRACK_KINDS,
  VIDEO_ATTRIBUTES, WIDE_FLYOUT_WIDTH,
} from './sanitizeRules';
import { type StyleUrlResult, filterStyleUrls, filterValueUrls } from './styleUrls';
import {
  attr, attributeNamesOf, attributesOf, closestOf, dropAttr, firstChildOf, localNameOf, namespaceOf, nextSiblingOf, nodeTypeOf,
  parentElementOf,
} from './domSafe';

export interface DropRecord {
  what: string;
  reason: string;
}

export type AssetResolver = (value: string) => string | null;
export type EmbedBuilder = (source: string, title: string) => string | null;
export type DropReport = (record: DropRecord) => void;

// Every character from U+0000 to U+0020 goes before a value is judged.
// eslint-disable-next-line no-control-regex
const CONTROL_AND_SPACE = /[\u0000-\u0020]+/g;
const stripped = (value: string) => value.replace(CONTROL_AND_SPACE, '');
// Stripping never makes a colon, so a value without one cannot hold the scheme.
const hasJavascript = (value: string) => value.includes(':') && stripped(value).toLowerCase().includes('javascript:');
const DIGITS = /^[0-9]+$/;
// SVG attributes read as CSS, so their url() values load like a style's.
const SVG_CSS_ATTRIBUTES: ReadonlySet<string> = new Set(['style', 'fill', 'stroke']);
const { ELEMENT_NODE, TEXT_NODE } = Node;

type MediaKind = 'image' | 'audio' | 'video' | 'text';
const KIND_PREFIX: Record<MediaKind, string> = { image: 'image/', audio: 'audio/', video: 'video/', text: 'text/vtt' };

function hostIsReserved(url: URL): boolean {
  return RESERVED_HOSTS.has(url.hostname.toLowerCase().replace(/\.$/, ''));
}

function checkWebUrl(value: string): boolean {
  const lower = value.toLowerCase();
  if (!lower.startsWith('https://') && !lower.startsWith('http://')) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return !hostIsReserved(url);
}

// Plugins re-render the same few URLs over and over; the verdict depends on the value alone.
const WEB_URL_CACHE_LIMIT = 512;
const webUrlVerdicts = new Map<string, boolean>();

function isWebUrl(value: string): boolean {
  let verdict = webUrlVerdicts.get(value);
  if (verdict === undefined) {
    verdict = checkWebUrl(value);
    if (webUrlVerdicts.size >= WEB_URL_CACHE_LIMIT) webUrlVerdicts.clear();
    webUrlVerdicts.set(value, verdict);
  }
  return verdict;
}

function isMediaUrl(value: string, kind: MediaKind): boolean {
  const s = stripped(value);
  const lower = s.toLowerCase();
  if (kind === 'text' ? lower.startsWith('data:text/vtt,') || lower.startsWith('data:text/vtt;') : lower.startsWith(`data:${kind}/`)) {
    return true;
  }
  return isWebUrl(s);
}

function mediaKindOf(tag: string, name: string, source: Element): MediaKind {
  if (tag === 'img' || name === 'poster') return 'image';
  const parent = parentElementOf(source);
  if (tag === 'audio' || (tag === 'source' && parent !== null && localNameOf(parent) === 'audio')) return 'audio';
  if (tag === 'track') return 'text';
  return 'video';
}

interface WalkContext {
  resolveAsset: AssetResolver;
  report: DropReport;
  buildEmbed: EmbedBuilder | undefined;
  doc: Document;
}

// A fragment reference names an element of the content itself (an SVG gradient, say): no load.
const LOCAL_REFERENCE = /^#[A-Za-z_][A-Za-z0-9_.-]*$/;

/** A URL found in CSS takes what src takes; a pv-asset: path is written as the file's URL. */
function checkStyleUrl(value: string, ctx: WalkContext): string | null {
  const trimmed = value.trim();
  if (LOCAL_REFERENCE.test(trimmed)) return value;
  if (trimmed.toLowerCase().startsWith('pv-asset:')) return ctx.resolveAsset(trimmed);
  return isMediaUrl(value, 'image') ? value : null;
}

/** The CSS to keep of a style or paint attribute; every refused URL is recorded. */
function keptCss(what: string, value: string, ctx: WalkContext, filter: (t: string, c: (u: string) => string | null) => StyleUrlResult): string | null {
  const result = filter(value, (url) => checkStyleUrl(url, ctx));
  for (const url of result.refused) {
    ctx.report({ what, reason: url.trim().toLowerCase().startsWith('pv-asset:') ? REASONS.assetPath : REASONS.styleUrl });
  }
  return result.text;
}

/** One attribute of an allowed HTML element: the value to set, or null when refused (recorded). */
function filterAttribute(tag: string, source: Element, rawName: string, value: string, ctx: WalkContext): string | null {
  const name = rawName.toLowerCase();
  const refuse = (reason: string) => {
    ctx.report({ what: `${tag}[${name}]`, reason });
    return null;
  };
  if (hasJavascript(value)) return refuse(REASONS.javascriptUrl);
  if (name === 'style') return keptCss(`${tag}[${name}]`, value, ctx, filterStyleUrls);
  if (name === 'src' || (name === 'poster' && tag === 'video')) {
    const trimmed = value.trim();
    if (trimmed.toLowerCase().startsWith('pv-asset:')) {
      if (tag === 'track') return refuse(REASONS.trackAsset);
      return ctx.resolveAsset(trimmed) ?? refuse(REASONS.assetPath);
    }
    const kind = mediaKindOf(tag, name, source);
    if (isMediaUrl(value, kind)) return value;
    return refuse(REASONS.mediaUrl(name, KIND_PREFIX[kind], tag !== 'track'));
  }
  if (name === 'href') {
    const parent = parentElementOf(source);
    if (tag === 'a' && parent && closestOf(parent, '[data-pv-lightbox]')) {
      const trimmed = value.trim();
      if (trimmed.startsWith('pv-asset:')) return ctx.resolveAsset(trimmed) ?? refuse(REASONS.lightboxAsset);
      return isWebUrl(trimmed) ? trimmed : refuse(REASONS.lightboxHref);
    }
    if (tag === 'a') {
      const lower = stripped(value).toLowerCase();
      if (lower.startsWith('https://') || lower.startsWith('http://')) return value;
    }
    return refuse(REASONS.href);
  }
  if (name === 'crossorigin' && (tag === 'audio' || tag === 'video')) {
    return value === '' || value.toLowerCase() === 'anonymous' ? 'anonymous' : refuse(REASONS.crossorigin);
  }
  if (
    (tag === 'video' && VIDEO_ATTRIBUTES.has(name)) ||
    (tag === 'audio' && AUDIO_ATTRIBUTES.has(name)) ||
    (tag === 'source' && SOURCE_ATTRIBUTES.has(name))
  ) {
    return value;
  }
  if (tag === 'track' && TRACK_ATTRIBUTES.has(name)) {
    if (name !== 'kind') return value;
    const kind = value.toLowerCase();
    return TRACK_KINDS.has(kind) ? kind : refuse(REASONS.trackKind(value));
  }
  if ((name === 'width' || name === 'height') && SIZED_ELEMENTS.has(tag)) {
    return DIGITS.test(value) ? value : refuse(REASONS.pixelCount(name, value));
  }
  if (name === 'autofocus') {
    return AUTOFOCUS_CONTROLS.has(tag) && closestOf(source, 'dialog') ? '' : refuse(REASONS.autofocus);
  }
  if (name === 'type' && tag === 'button') {
    const type = value.toLowerCase();
    return BUTTON_TYPES.has(type) ? type : refuse(REASONS.buttonType(value));
  }
  if (name === 'name' && tag === 'details') return value;
  if (name === 'type' && tag === 'input') {
    const type = value.toLowerCase();
    return INPUT_TYPES.has(type) ? type : refuse(REASONS.inputType(type));
  }
  if (tag === 'form' && FORM_ATTRIBUTES.has(name)) return refuse(REASONS.formAttribute(name));
  if (CONTROL_ELEMENTS.has(tag) && CONTROL_ATTRIBUTES.has(name)) return value;
  if (INTERACTION_ATTRIBUTES.has(name)) {
    return name === 'command' && !COMMAND_VALUES.has(value.toLowerCase()) ? refuse(REASONS.command(value)) : value;
  }
  if (GLOBAL_ATTRIBUTES.has(name) || DATA_ATTRIBUTE.test(name)) return value;
  return refuse(REASONS.attribute(name));
}

// Names and values are read as strings: indexing the attribute map would make an Attr per attribute.
function copyAttributes(source: Element, target: Element, tag: string, ctx: WalkContext, clobberable: boolean): void {
  const names = clobberable ? attributeNamesOf(source) : source.getAttributeNames();
  for (let i = 0; i < names.length; i++) {
    const raw = names[i];
    const value = (clobberable ? attr(source, raw) : source.getAttribute(raw)) ?? '';
    const kept = filterAttribute(tag, source, raw, value, ctx);
    if (kept !== null) target.setAttribute(raw.toLowerCase(), kept);
  }
}

function sanitizeIframe(source: Element, ctx: WalkContext): HTMLIFrameElement | null {
  const frame = ctx.doc.createElement('iframe');
  for (const attr of Array.from(attributesOf(source))) {
    const name = attr.name.toLowerCase();
    if (name === 'srcdoc') {
      ctx.report({ what: 'iframe[srcdoc]', reason: REASONS.srcdoc });
    } else if (PLAYER_OWNED.has(name)) {
      const fixed = PLAYER_FIXED[name as keyof typeof PLAYER_FIXED];
      if (name === 'frameborder' || (fixed !== undefined && attr.value !== fixed)) {
        ctx.report({ what: `iframe[${name}]`, reason: REASONS.playerFixed(name) });
      }
    } else {
      const kept = filterAttribute('iframe', source, attr.name, attr.value, ctx);
      if (kept !== null) frame.setAttribute(name, kept);
    }
  }
  const title = (attr(source, 'title') ?? '').trim();
  const src = (attr(source, 'src') ?? '').trim();
  const drop = (what: string, reason: string) => {
    ctx.report({ what, reason });
    return null;
  };
  if (title === '') return drop('iframe[title]', REASONS.playerTitle);
  if (!src.toLowerCase().startsWith('https://')) return drop('iframe[src]', REASONS.playerSrc);
  if (!ctx.buildEmbed) return drop('iframe[src]', REASONS.playerPlace);
  const player = ctx.buildEmbed(src, title);
  if (player === null) return drop('iframe[src]', REASONS.playerIsolate);
  frame.setAttribute('src', player);
  frame.setAttribute('title', title);
  frame.setAttribute('loading', PLAYER_FIXED.loading);
  frame.setAttribute('allow', PLAYER_FIXED.allow);
  frame.setAttribute('allowfullscreen', '');
  frame.setAttribute('referrerpolicy', PLAYER_FIXED.referrerpolicy);
  frame.setAttribute('sandbox', PLAYER_FIXED.sandbox);
  return frame;
}

function sanitizeSvgElement(source: Element, parent: Node, ctx: WalkContext): void {
  // SVG elements have no named properties, so they are read directly.
  const name = source.localName;
  if (!SVG_ELEMENTS.has(name)) {
    ctx.report({ what: name, reason: REASONS.svgElement(name) });
    return;
  }
  const el = ctx.doc.createElementNS(SVG_NS, name);
  parent.appendChild(el);
  const attrs = source.attributes;
  for (let i = 0; i < attrs.length; i++) {
    const attr = attrs[i];
    if (hasJavascript(attr.value)) {
      ctx.report({ what: `${name}[${attr.name}]`, reason: REASONS.svgJavascript });
    } else if (SVG_CSS_ATTRIBUTES.has(attr.name)) {
      const what = `${name}[${attr.name}]`;
      const kept = keptCss(what, attr.value, ctx, attr.name === 'style' ? filterStyleUrls : filterValueUrls);
      if (kept !== null) el.setAttribute(attr.name, kept);
    } else if (SVG_ATTRIBUTES.has(attr.name) || DATA_ATTRIBUTE.test(attr.name)) {
      el.setAttribute(attr.name, attr.value);
    } else {
      ctx.report({ what: `${name}[${attr.name}]`, reason: REASONS.svgAttribute(attr.name) });
    }
  }
  for (let child = source.firstChild; child; child = child.nextSibling) {
    const type = child.nodeType;
    if (type === TEXT_NODE) el.appendChild(ctx.doc.createTextNode(child.nodeValue ?? ''));
    else if (type === ELEMENT_NODE) sanitizeSvgElement(child as Element, el, ctx);
  }
}

function droppedReason(tag: string): string {
  if (tag === 'script' || tag === 'style' || tag === 'template') return REASONS[tag];
  if (tag === 'embed' || tag === 'object') return REASONS.plugin(tag);
  return REASONS.sanitizer(tag);
}

const prefersReducedMotion = () =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

// Only a form's own properties can be shadowed by markup (its named controls); other nodes are
// read directly, which keeps the walk fast.
const isClobberable = (node: Node) => node instanceof HTMLFormElement;

function walkChildren(source: Node, parent: Node, ctx: WalkContext, sourceClobberable: boolean): void {
  let child = sourceClobberable ? firstChildOf(source) : source.firstChild;
  while (child) {
    const clobberable = isClobberable(child);
    const next = clobberable ? nextSiblingOf(child) : child.nextSibling;
    walkNode(child, parent, ctx, clobberable);
    child = next;
  }
}

function walkNode(node: Node, parent: Node, ctx: WalkContext, clobberable: boolean): void {
  const type = clobberable ? ELEMENT_NODE : node.nodeType;
  if (type === TEXT_NODE) {
    parent.appendChild(ctx.doc.createTextNode(node.nodeValue ?? ''));
    return;
  }
  if (type !== ELEMENT_NODE) return;
  const source = node as Element;
  const tag = clobberable ? 'form' : source.localName.toLowerCase();
  if (DROPPED_ELEMENTS.has(tag)) {
    ctx.report({ what: tag, reason: droppedReason(tag) });
    return;
  }
  const ns = clobberable ? namespaceOf(source) : source.namespaceURI;
  if (ns === SVG_NS) {
    sanitizeSvgElement(source, parent, ctx);
    return;
  }
  if (ns !== 'http://www.w3.org/1999/xhtml' || !ALLOWED_ELEMENTS.has(tag)) {
    ctx.report({ what: tag, reason: REASONS.unwrapped(tag) });
    walkChildren(source, parent, ctx, clobberable);
    return;
  }
  if (tag === 'iframe') {
    const frame = sanitizeIframe(source, ctx);
    if (frame) parent.appendChild(frame);
    return;
  }
  const el = ctx.doc.createElement(tag);
  copyAttributes(source, el, tag, ctx, clobberable);
  if ((tag === 'audio' || tag === 'video') && el.hasAttribute('autoplay')) {
    el.setAttribute('muted', '');
    if (tag === 'video') {
      el.setAttribute('controls', '');
      if (prefersReducedMotion()) el.removeAttribute('autoplay');
    }
  }
  // Each node goes in before its children: an inserted subtree is walked again by the DOM, so
  // building bottom-up would cost a pass per level of depth.
  parent.appendChild(el);
  walkChildren(source, el, ctx, clobberable);
}

let work: Document | null = null;
const workDocument = () => (work ??= document.implementation.createHTMLDocument(''));

/** Plugin markup parsed into an inert template's content, nothing of it rebuilt yet. */
export function parsePluginHtml(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = typeof html === 'string' ? html : '';
  return template.content;
}

/** The elements a parse built: the parser adds elements the markup never wrote (each block
 * inside formatting elements left open gets its own copies of them). */
export const countParsedElements = (parsed: DocumentFragment): number => parsed.querySelectorAll('*').length;

/** A detached fragment in the window's document holding only what the rules keep. */
export function sanitizePluginHtml(
  html: string | DocumentFragment,
  resolveAsset: AssetResolver = () => null,
  report: DropReport = () => undefined,
  buildEmbed?: EmbedBuilder,
): DocumentFragment {
  const parsed = html instanceof DocumentFragment ? html : parsePluginHtml(html);
  const doc = workDocument();
  const fragment = doc.createDocumentFragment();
  walkChildren(parsed, fragment, { resolveAsset, report, buildEmbed, doc }, false);
  return document.adoptNode(fragment);
}

/** The flyout width the content asks for; requests that cannot be honoured are removed. */
export function resolveFlyoutWidth(fragment: DocumentFragment, target: string, report: DropReport = () => undefined): string {
  const marked = Array.from(fragment.querySelectorAll('[data-pv-flyout-width]'));
  // The fragment's own child list cannot be shadowed; its elements' properties can.
  if (marked.length === 0) return DEFAULT_FLYOUT_WIDTH;
  const only = marked[0];
  const alone =
    target === 'flyout' &&
    marked.length === 1 &&
    fragment.children.length === 1 &&
    fragment.firstElementChild === only &&
    Array.from(fragment.childNodes).every((n) => nodeTypeOf(n) !== Node.TEXT_NODE || (n.nodeValue ?? '').trim() === '');
  if (alone) {
    const value = (attr(only, 'data-pv-flyout-width') ?? '').trim();
    if (value === 'wide') return WIDE_FLYOUT_WIDTH;
    if (DIGITS.test(value)) {
      const px = Number(value);
      if (px >= 1 && px <= MAX_FLYOUT_PX) return `${px}px`;
    }
  }
  for (const el of marked) {
    dropAttr(el, 'data-pv-flyout-width');
    report({ what: `${localNameOf(el)}[data-pv-flyout-width]`, reason: REASONS.flyoutWidth });
  }
  return DEFAULT_FLYOUT_WIDTH;
}
