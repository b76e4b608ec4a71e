import { uiLog } from '../ipc/wrappers';
import componentsCss from './kit-components.css?raw';
import coreCss from './ui-kit.css?raw';

// Animated angles of the kit; registered so that they interpolate.
const REGISTERED_PROPERTIES = ['--pv-laser-angle', '--pv-draw']
  .map((name) => `@property ${name} {\n  syntax: "<angle>";\n  inherits: false;\n  initial-value: 0deg;\n}`)
  .join('\n');

let stylesheetText: string | null = null;
let classNames: ReadonlySet<string> | null = null;

/**
 * The UI kit: the reset layer named first so that it is the weakest, the component library in its
 * own layer, the registered properties, then the un-layered core. Built on first use: most windows
 * never show a plugin's markup, and every window would otherwise hold its own copy.
 */
export function kitStylesheetText(): string {
  stylesheetText ??= [
    '@layer pv.reset;',
    `@layer pv.components {\n${componentsCss}\n}`,
    REGISTERED_PROPERTIES,
    coreCss,
  ].join('\n');
  return stylesheetText;
}

export const KIT_FALLBACK_WARNING = 'kit stylesheet: constructable stylesheets unsupported; <style> fallback in use';

/** Every `pv-` class name the kit text mentions, comments left out. */
export function collectKitClassNames(css: string): Set<string> {
  const names = new Set<string>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const match of text.matchAll(/\.(pv-[A-Za-z0-9_-]+)/g)) names.add(match[1]);
  return names;
}

/** The kit's class names, collected on first use. */
export function kitClassNames(): ReadonlySet<string> {
  classNames ??= collectKitClassNames(kitStylesheetText());
  return classNames;
}

export function isKitClass(name: string): boolean {
  return kitClassNames().has(name);
}

let sharedSheet: CSSStyleSheet | null = null;

/** The window's one constructed kit sheet; built on the first call and kept for the page's life. */
export function sharedKitSheet(): CSSStyleSheet {
  if (!sharedSheet) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(kitStylesheetText());
    sharedSheet = sheet;
  }
  return sharedSheet;
}

function constructableSheets(): boolean {
  return (
    typeof CSSStyleSheet === 'function' &&
    typeof CSSStyleSheet.prototype.replaceSync === 'function' &&
    typeof ShadowRoot === 'function' &&
    'adoptedStyleSheets' in ShadowRoot.prototype
  );
}

/**
 * Builds the window's kit sheet ahead of its first use; for a window whose first view shows
 * plugin markup (the bar), while it waits for the host, so the first tile does not parse it.
 */
export function prepareKitStylesheet(): void {
  if (constructableSheets()) sharedKitSheet();
}

/**
 * Makes the kit apply inside a fragment's shadow root. Call after each render, once the root's
 * children are replaced: an adopted sheet survives that, the fallback element does not.
 */
export function installKitStylesheet(root: ShadowRoot): void {
  if (constructableSheets()) {
    const sheet = sharedKitSheet();
    if (!root.adoptedStyleSheets.includes(sheet)) root.adoptedStyleSheets = [...root.adoptedStyleSheets, sheet];
    return;
  }
  for (const child of Array.from(root.children)) {
    if (child.localName === 'style' && child.hasAttribute('data-pv-kit')) return;
  }
  uiLog('warn', KIT_FALLBACK_WARNING);
  const style = root.ownerDocument.createElement('style');
  style.setAttribute('data-pv-kit', '');
  style.textContent = kitStylesheetText();
  root.append(style);
}
