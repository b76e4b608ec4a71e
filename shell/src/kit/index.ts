import { reportFailure, uiLog } from '../ipc/wrappers';
import coreCss from './ui-kit.css?raw';
import { componentClassNames } from 'virtual:kit-class-names';

export { isKitClass, kitClassNames } from './kitClasses';

// Animated angles of the kit; registered so that they interpolate.
const REGISTERED_PROPERTIES = ['--pv-laser-angle', '--pv-draw']
  .map((name) => `@property ${name} {\n  syntax: "<angle>";\n  inherits: false;\n  initial-value: 0deg;\n}`)
  .join('\n');

let stylesheetText: string | null = null;
let componentsCss: string | null = null;
let componentsLoad: Promise<void> | null = null;
// Roots that showed a component before the library was read: held hidden until it is.
const waiting = new Set<ShadowRoot>();

/**
 * Reads the component library, once; what waits for it is let go when it is read, or shown
 * without it when it cannot be. A window loads it after its first view is up, and at once when a
 * root needs it first.
 */
export function loadKitComponents(): Promise<void> {
  componentsLoad ??= import('./componentsText').then(
    (module) => takeKitComponents(module.default),
    (e: unknown) => {
      componentsLoad = null;
      releaseWaiting();
      throw e;
    },
  );
  return componentsLoad;
}

/** The component library's text, given: what waits for it is let go. A page that imports the
 * text itself (the kit's own test pages) has it from the start. */
export function takeKitComponents(text: string): void {
  componentsCss = text;
  releaseWaiting();
}

function awaitComponents(root: ShadowRoot): void {
  waiting.add(root);
  loadKitComponents().catch(reportFailure);
}

function releaseWaiting(): void {
  const roots = [...waiting];
  waiting.clear();
  for (const root of roots) {
    if (constructableSheets()) {
      const library = componentsKitSheet();
      const sheets = root.adoptedStyleSheets.filter((sheet) => sheet !== heldSheet);
      if (library && !sheets.includes(library)) sheets.push(library);
      root.adoptedStyleSheets = sheets;
    } else {
      const style = root.querySelector('style[data-pv-kit]');
      if (style && componentsCss !== null) style.textContent = kitStylesheetText();
    }
  }
}

/**
 * The UI kit: the reset layer named first so that it is the weakest, the component library in its
 * own layer, the registered properties, then the un-layered core. Built on first use: most windows
 * never show a plugin's markup, and every window would otherwise hold its own copy. Until the
 * library is read, the text has an empty layer in its place.
 */
export function kitStylesheetText(): string {
  const text = [
    '@layer pv.reset;',
    `@layer pv.components {\n${componentsCss ?? ''}\n}`,
    REGISTERED_PROPERTIES,
    coreCss,
  ];
  if (componentsCss === null) return text.join('\n');
  stylesheetText ??= text.join('\n');
  return stylesheetText;
}

export const KIT_FALLBACK_WARNING = 'kit stylesheet: constructable stylesheets unsupported; <style> fallback in use';

let coreSheet: CSSStyleSheet | null = null;
let componentsSheet: CSSStyleSheet | null = null;
let heldSheet: CSSStyleSheet | null = null;

function constructed(text: string): CSSStyleSheet {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(text);
  return sheet;
}

/**
 * The window's kit, constructed on first use and kept for the page's life, in two sheets: the
 * core, which names both layers first so that they stack as in the whole kit, and the component
 * library. The library is most of the kit and most tiles use none of it: a lean root (a tile)
 * adopts it only once its markup may need it.
 */
export function coreKitSheet(): CSSStyleSheet {
  coreSheet ??= constructed(['@layer pv.reset;', '@layer pv.components;', REGISTERED_PROPERTIES, coreCss].join('\n'));
  return coreSheet;
}

/** The component library's sheet; null until the library is read (`loadKitComponents`). */
export function componentsKitSheet(): CSSStyleSheet | null {
  if (componentsCss === null) return null;
  componentsSheet ??= constructed(`@layer pv.components {\n${componentsCss}\n}`);
  return componentsSheet;
}

// What a root that needs the library shows until it is read: nothing, rather than its markup
// without the components' styles.
function heldKitSheet(): CSSStyleSheet {
  heldSheet ??= constructed('.pv-root { visibility: hidden !important; }');
  return heldSheet;
}

let componentClasses: ReadonlySet<string> | null = null;

/**
 * Whether the markup under `root` may need the component library: every rule of the library
 * names one of its classes or a `data-pv-` hook, and the kit's behaviours start from such a hook, a
 * component class, a control or an invoker; markup with none of them never shows a component.
 */
export function usesKitComponents(root: ParentNode): boolean {
  componentClasses ??= new Set(componentClassNames);
  for (const el of Array.from(root.querySelectorAll('*'))) {
    if (LEAN_BREAKERS.has(el.localName)) return true;
    for (const name of Array.from(el.classList)) if (componentClasses.has(name)) return true;
    for (const attr of el.getAttributeNames())
      if ((attr.startsWith('data-pv-') && !OWN_ATTRIBUTES.has(attr)) || INVOKER_ATTRIBUTES.has(attr)) return true;
  }
  return false;
}

// Elements the kit's behaviours wrap or dress with component markup, and the attributes that open
// what the markup holds.
const LEAN_BREAKERS = new Set(['input', 'select', 'textarea', 'button', 'label', 'dialog', 'details', 'img', 'video', 'iframe', 'form']);
const INVOKER_ATTRIBUTES = new Set(['popover', 'popovertarget', 'commandfor']);
// Set by the window on the fragment's wrapper, not by the plugin.
const OWN_ATTRIBUTES = new Set(['data-pv-scope']);

function constructableSheets(): boolean {
  return (
    typeof CSSStyleSheet === 'function' &&
    typeof CSSStyleSheet.prototype.replaceSync === 'function' &&
    typeof ShadowRoot === 'function' &&
    'adoptedStyleSheets' in ShadowRoot.prototype
  );
}

/**
 * Builds the window's core kit sheet ahead of its first use; for a window whose first view shows
 * plugin markup (the bar), while it waits for the host, so the first tile does not parse it.
 */
export function prepareKitStylesheet(): void {
  if (constructableSheets()) coreKitSheet();
}

/**
 * Makes the kit apply inside a fragment's shadow root. Call after each render, once the root's
 * children are replaced: an adopted sheet survives that, the fallback element does not. A lean
 * root keeps the component library once it has adopted it.
 */
export function installKitStylesheet(root: ShadowRoot, options: { lean?: boolean } = {}): void {
  if (constructableSheets()) {
    const sheets = root.adoptedStyleSheets;
    const hasLibrary = componentsSheet !== null && sheets.includes(componentsSheet);
    const wanted = [coreKitSheet()];
    // A root that has the library keeps it; its markup is read only while it has not.
    if (!hasLibrary && (!options.lean || usesKitComponents(root))) {
      const library = componentsKitSheet();
      if (library) wanted.push(library);
      else {
        wanted.push(heldKitSheet());
        awaitComponents(root);
      }
    }
    const missing = wanted.filter((sheet) => !sheets.includes(sheet));
    if (missing.length) root.adoptedStyleSheets = [...sheets, ...missing];
    return;
  }
  for (const child of Array.from(root.children)) {
    if (child.localName === 'style' && child.hasAttribute('data-pv-kit')) return;
  }
  uiLog('warn', KIT_FALLBACK_WARNING);
  const style = root.ownerDocument.createElement('style');
  style.setAttribute('data-pv-kit', '');
  style.textContent = kitStylesheetText();
  if (componentsCss === null) awaitComponents(root);
  root.append(style);
}
