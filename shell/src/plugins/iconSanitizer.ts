// Tile icons from the manifest: an inline SVG held to presentation-only markup, or the plugin
// folder's PNG as a data URL.
import { scanMarkup } from './markupScan';
import { type DropReport, sanitizePluginHtml } from './sanitizer';
import { MAX_ICON_DATA_URL, MAX_ICON_SVG_BYTES, REASONS, SVG_NS } from './sanitizeRules';

// eslint-disable-next-line no-control-regex
const stripped = (value: string) => value.replace(/[\u0000-\u0020]+/g, '');
const LOCAL_PAINT = /^url\(\s*#[A-Za-z_][A-Za-z0-9_.-]*\s*\)$/;
const ICON_BOUNDS = { elements: 1_500, attributes: 3_000, elementAttributes: 100 };
const PNG_DATA_URL = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

function isExternalPaint(value: string): boolean {
  const s = stripped(value);
  if (LOCAL_PAINT.test(s)) return false;
  const lower = s.toLowerCase();
  return s.includes('\\') || lower.includes('url(') || lower.includes('://') || s.startsWith('//');
}

/** One cleaned `svg` element sized to 1em, or null when the text is refused. */
export function sanitizeIconSvg(text: string, report: DropReport = () => undefined): SVGSVGElement | null {
  if (new TextEncoder().encode(text).length > MAX_ICON_SVG_BYTES) {
    report({ what: 'iconSvg', reason: REASONS.iconSize });
    return null;
  }
  // A few kilobytes can still make the parser build hundreds of thousands of elements.
  if (scanMarkup(text, ICON_BOUNDS).over !== null) {
    report({ what: 'iconSvg', reason: REASONS.iconElements });
    return null;
  }
  const fragment = sanitizePluginHtml(text, undefined, report);
  const nodes = Array.from(fragment.childNodes).filter(
    (n) => !(n.nodeType === Node.TEXT_NODE && (n.nodeValue ?? '').trim() === ''),
  );
  const root = nodes[0];
  if (nodes.length !== 1 || !(root instanceof Element) || root.namespaceURI !== SVG_NS || root.localName !== 'svg') {
    report({ what: 'iconSvg', reason: REASONS.iconRoot });
    return null;
  }
  for (const el of [root, ...Array.from(root.querySelectorAll('*'))]) {
    for (const name of ['class', 'style']) {
      if (!el.hasAttribute(name)) continue;
      el.removeAttribute(name);
      report({ what: `${el.localName}[${name}]`, reason: REASONS.iconStyling(name) });
    }
    for (const name of ['fill', 'stroke']) {
      const value = el.getAttribute(name);
      if (value === null || !isExternalPaint(value)) continue;
      el.removeAttribute(name);
      report({ what: `${el.localName}[${name}]`, reason: REASONS.iconPaint });
    }
  }
  root.setAttribute('width', '1em');
  root.setAttribute('height', '1em');
  root.setAttribute('aria-hidden', 'true');
  root.setAttribute('focusable', 'false');
  for (const name of ['aria-label', 'aria-labelledby', 'role']) root.removeAttribute(name);
  return root as SVGSVGElement;
}

/** An `img` of the plugin folder's PNG, or null when the value is not a plain PNG data URL. */
export function iconFromPngDataUrl(dataUrl: string, report: DropReport = () => undefined): HTMLImageElement | null {
  if (typeof dataUrl !== 'string' || dataUrl.length > MAX_ICON_DATA_URL || !PNG_DATA_URL.test(dataUrl)) {
    report({ what: 'icon', reason: REASONS.iconDataUrl });
    return null;
  }
  const img = document.createElement('img');
  img.src = dataUrl;
  img.alt = '';
  img.width = 128;
  img.height = 128;
  img.draggable = false;
  img.setAttribute('style', 'display:block;width:1em;height:1em;object-fit:contain');
  return img;
}
