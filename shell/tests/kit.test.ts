import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import {
  KIT_FALLBACK_WARNING,
  componentsKitSheet,
  coreKitSheet,
  installKitStylesheet,
  isKitClass,
  kitStylesheetText,
  loadKitComponents,
} from '../src/kit';
import { collectKitClassNames } from '../scripts/kit-class-names.mjs';

// Constructable sheets as the engine has them, which jsdom does not: each parse is handed to `parsed`.
function fakeConstructableSheets(parsed: (sheet: CSSStyleSheet, text: string) => void): void {
  const adopted = new WeakMap<ShadowRoot, CSSStyleSheet[]>();
  beforeEach(() => {
    Object.defineProperty(CSSStyleSheet.prototype, 'replaceSync', {
      configurable: true,
      value(this: CSSStyleSheet, text: string) {
        parsed(this, text);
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
}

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
  beforeAll(() => loadKitComponents());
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
  beforeAll(() => loadKitComponents());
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
    const replaced: string[] = [];
    fakeConstructableSheets((_sheet, text) => replaced.push(text));

    it('adopts the core and the library once per root, after the sheets a root already has', async () => {
      const first = shadowRoot();
      const own = new CSSStyleSheet();
      first.adoptedStyleSheets = [own];
      installKitStylesheet(first);
      first.replaceChildren(document.createElement('div'));
      installKitStylesheet(first);
      const second = shadowRoot();
      installKitStylesheet(second);

      expect(first.adoptedStyleSheets).toEqual([own, coreKitSheet(), componentsKitSheet()]);
      expect(second.adoptedStyleSheets).toEqual([coreKitSheet(), componentsKitSheet()]);
      // Each sheet is parsed once; the core names both layers first, so they stack as in the whole kit.
      expect(replaced).toHaveLength(2);
      expect(replaced[0].startsWith('@layer pv.reset;\n@layer pv.components;')).toBe(true);
      expect(replaced[1].startsWith('@layer pv.components {')).toBe(true);
      expect(kitStyles(first) + kitStyles(second)).toBe(0);
      await settle();
      expect(logged).toEqual([]);
    });

    it.each([
      ['figures and text', '<div class="pv-kpi"><span class="pv-kpi-value">7</span><span class="pv-muted">disk</span></div>', false],
      ['a component class', '<span class="pv-badge pv-badge--ok">ok</span>', true],
      ['a control', '<p>Name <input></p>', true],
      ['an image', '<img alt="">', true],
      ['a kit hook', '<p data-pv-copy-text="x">copy</p>', true],
      ['a popover', '<div popover id="p">more</div>', true],
    ])('a lean root with %s takes the library: %s', (_what, html, takes) => {
      const root = shadowRoot();
      const wrapper = document.createElement('div');
      wrapper.className = 'pv-root';
      wrapper.setAttribute('data-pv-scope', 'p/t/tile');
      wrapper.innerHTML = html;
      root.append(wrapper);
      installKitStylesheet(root, { lean: true });
      expect(root.adoptedStyleSheets).toEqual(takes ? [coreKitSheet(), componentsKitSheet()] : [coreKitSheet()]);
    });

    it('keeps the library on a lean root that no longer needs it', () => {
      const root = shadowRoot();
      root.innerHTML = '<span class="pv-badge">ok</span>';
      installKitStylesheet(root, { lean: true });
      root.innerHTML = '<span class="pv-muted">plain</span>';
      installKitStylesheet(root, { lean: true });
      expect(root.adoptedStyleSheets).toEqual([coreKitSheet(), componentsKitSheet()]);
    });
  });
});

describe('the component library, read later', () => {
  const parsed = new WeakMap<CSSStyleSheet, string>();
  fakeConstructableSheets((sheet, text) => parsed.set(sheet, text));

  // A module of its own for each case: the library is read once per page.
  const freshKit = async () => {
    vi.resetModules();
    return import('../src/kit');
  };
  const root = (html: string) => {
    const shadow = document.createElement('div').attachShadow({ mode: 'open' });
    shadow.innerHTML = `<div class="pv-root">${html}</div>`;
    return shadow;
  };

  it('holds a root that needs it hidden until it is read, then shows it with the library', async () => {
    const kit = await freshKit();
    const needs = root('<button>go</button>');
    const plain = root('<span class="pv-muted">7</span>');
    kit.installKitStylesheet(needs, { lean: true });
    kit.installKitStylesheet(plain, { lean: true });
    expect(kit.componentsKitSheet()).toBeNull();
    expect(needs.adoptedStyleSheets).toHaveLength(2);
    expect(parsed.get(needs.adoptedStyleSheets[1])).toContain('visibility: hidden');
    expect(plain.adoptedStyleSheets).toEqual([kit.coreKitSheet()]);

    await kit.loadKitComponents();
    expect(needs.adoptedStyleSheets).toEqual([kit.coreKitSheet(), kit.componentsKitSheet()]);
    expect(parsed.get(kit.componentsKitSheet()!)).toContain('.pv-btn');
    expect(plain.adoptedStyleSheets).toEqual([kit.coreKitSheet()]);
    // Read, it is adopted at once.
    const later = root('<input>');
    kit.installKitStylesheet(later, { lean: true });
    expect(later.adoptedStyleSheets).toEqual([kit.coreKitSheet(), kit.componentsKitSheet()]);
  });

  it('reads it once, however many roots ask', async () => {
    const kit = await freshKit();
    const first = kit.loadKitComponents();
    kit.installKitStylesheet(root('<input>'));
    expect(kit.loadKitComponents()).toBe(first);
    await first;
    expect(kit.componentsKitSheet()).toBe(kit.componentsKitSheet());
  });
});
