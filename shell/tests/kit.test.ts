import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import {
  KIT_FALLBACK_WARNING,
  collectKitClassNames,
  installKitStylesheet,
  isKitClass,
  kitStylesheetText,
  sharedKitSheet,
} from '../src/kit';

describe('kit class names', () => {
  it.each([
    ['pv-root', true],
    ['pv-cq', true],
    ['pv-btn-group', true],
    ['pv-close--morph', true],
    ['pv-rating__star', true],
    ['pv-active', true],
    ['is-open', false],
    ['pv-nope', false],
    ['pv-', false],
  ])('%s is a kit class: %s', (name, expected) => {
    expect(isKitClass(name)).toBe(expected);
  });

  it('reads selector functions and skips comments, even across lines', () => {
    const css = `/* .pv-ghost {\n .pv-ghost-2 } */ .pv-a:is(.pv-b, :where(.pv-c__d)) > :has(.pv-e--f):not(.pv-g_h) {}
      .x { background: url(a.png); } /* .pv-tail */`;
    expect([...collectKitClassNames(css)].sort()).toEqual(['pv-a', 'pv-b', 'pv-c__d', 'pv-e--f', 'pv-g_h']);
  });
});

describe('kit stylesheet text', () => {
  it('names the reset layer first, then the library, the registered angles and the core', () => {
    const at = (needle: string) => kitStylesheetText().indexOf(needle);
    expect(kitStylesheetText().startsWith('@layer pv.reset;')).toBe(true);
    expect(at('@layer pv.components {')).toBeGreaterThan(0);
    expect(at('@layer pv.components {')).toBeLessThan(at('@property --pv-laser-angle'));
    expect(at('@property --pv-laser-angle')).toBeLessThan(at('@property --pv-draw'));
    expect(at('@property --pv-draw')).toBeLessThan(at('@layer pv.reset {'));
    // The core adds no layer of its own beyond the reset.
    expect(kitStylesheetText().match(/@layer [^;{]+/g)).toEqual(['@layer pv.reset', '@layer pv.components ', '@layer pv.reset ']);
  });

  it('stacks only through the stacking tokens, without fallbacks', () => {
    const values = [...kitStylesheetText().matchAll(/z-index:\s*([^;}]+)/g)].map((m) => m[1].trim());
    expect(values.length).toBeGreaterThan(0);
    for (const v of values) expect(v).toMatch(/^var\(--pv-z-[a-z-]+\)$/);
  });
});

describe('installing the kit', () => {
  const logged: Array<Record<string, unknown>> = [];
  let clock = 0;
  beforeEach(() => {
    logged.length = 0;
    clock = 1_000;
    configureWrappersForTests({
      now: () => clock,
      loadPreview: async () => (command, args) => {
        if (command === 'ui_log') logged.push(args ?? {});
        return null;
      },
    });
  });

  const shadowRoot = () => document.createElement('div').attachShadow({ mode: 'open' });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const kitStyles = (root: ShadowRoot) => root.querySelectorAll('style[data-pv-kit]').length;

  it('without constructable sheets appends one style element per render and warns once in 30 s', async () => {
    const root = shadowRoot();
    root.append(document.createElement('div'));
    installKitStylesheet(root);
    installKitStylesheet(root);
    expect(kitStyles(root)).toBe(1);
    expect(root.querySelector('style[data-pv-kit]')?.textContent).toBe(kitStylesheetText());

    // A render replaces the children, so the next install adds the element again.
    root.replaceChildren(document.createElement('div'));
    installKitStylesheet(root);
    expect(kitStyles(root)).toBe(1);
    await settle();
    expect(logged).toEqual([{ level: 'warn', message: KIT_FALLBACK_WARNING, fields: null, pluginId: null }]);

    clock += 30_000;
    installKitStylesheet(shadowRoot());
    await settle();
    expect(logged).toHaveLength(2);
  });

  describe('with constructable sheets', () => {
    const adopted = new WeakMap<ShadowRoot, CSSStyleSheet[]>();
    const replaced: string[] = [];
    beforeEach(() => {
      Object.defineProperty(CSSStyleSheet.prototype, 'replaceSync', {
        configurable: true,
        value(text: string) {
          replaced.push(text);
        },
      });
      Object.defineProperty(ShadowRoot.prototype, 'adoptedStyleSheets', {
        configurable: true,
        get(this: ShadowRoot) {
          return adopted.get(this) ?? [];
        },
        set(this: ShadowRoot, sheets: CSSStyleSheet[]) {
          adopted.set(this, sheets);
        },
      });
    });
    afterEach(() => {
      delete (CSSStyleSheet.prototype as { replaceSync?: unknown }).replaceSync;
      delete (ShadowRoot.prototype as { adoptedStyleSheets?: unknown }).adoptedStyleSheets;
    });

    it('adopts one shared sheet per root, after the sheets a root already has', async () => {
      const first = shadowRoot();
      const own = new CSSStyleSheet();
      first.adoptedStyleSheets = [own];
      installKitStylesheet(first);
      first.replaceChildren(document.createElement('div'));
      installKitStylesheet(first);
      const second = shadowRoot();
      installKitStylesheet(second);

      expect(first.adoptedStyleSheets).toEqual([own, sharedKitSheet()]);
      expect(second.adoptedStyleSheets).toHaveLength(1);
      expect(second.adoptedStyleSheets[0]).toBe(first.adoptedStyleSheets[1]);
      expect(replaced).toEqual([kitStylesheetText()]);
      expect(kitStyles(first) + kitStyles(second)).toBe(0);
      await settle();
      expect(logged).toEqual([]);
    });
  });
});
