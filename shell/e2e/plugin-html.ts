// The plugin renderer on a page of its own, for the Chromium and WebKit tests and the sanitiser
// benchmark: `window.pluginPage.render(id, props)` mounts or updates one PluginHtml.
import { calls, filePaths } from './plugin-html-host';
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import '../src/styles.css';
import { takeKitComponents } from '../src/kit';
import componentsCss from '../src/kit/componentsText';
import { applyThemeTokens } from '../src/theme/applier';
import { defaultTheme, splitThemeDocument } from '../src/theme/defaultTheme';
import { PluginHtml, type PluginHtmlProps, bindKitEvents, sanitizePluginHtml, setEmbedRoot, setPluginDataRoot } from '../src/plugins';
// @ts-expect-error plain module shared with the node side
import { BENIGN, HOSTILE } from './plugin-html-hostile.mjs';
import { kitBehaviourCheck } from './kit-behaviour-check';

// The kit's whole styling from the start: what is measured here is the kit, not when it is read.
takeKitComponents(componentsCss);
applyThemeTokens(splitThemeDocument(defaultTheme).tokens);
bindKitEvents(document);
export const DATA_ROOT = '/home/user/.plivor/data';
setPluginDataRoot(DATA_ROOT);
setEmbedRoot(`${location.origin}/embed/`);

const roots = new Map<string, { root: Root; el: HTMLElement; outside: number }>();
function mount(id: string) {
  let entry = roots.get(id);
  if (!entry) {
    const el = document.createElement('section');
    el.id = id;
    el.style.cssText = 'width: 420px; margin: 8px; padding: 8px; border: 1px solid #555';
    document.body.append(el);
    entry = { root: createRoot(el), el, outside: 0 };
    const counted = entry;
    // Stands for the view around the host: clicks that plugin content does not consume.
    el.addEventListener('click', () => counted.outside++);
    roots.set(id, entry);
  }
  return entry;
}

const pluginPage = {
  calls,
  filePaths,
  dataRoot: DATA_ROOT,
  render(id: string, props: PluginHtmlProps) {
    const entry = mount(id);
    flushSync(() => entry.root.render(createElement(PluginHtml, props)));
    return entry.el.querySelector('[data-plugin-id]')!.shadowRoot!.querySelector('.pv-root') !== null;
  },
  unmount(id: string) {
    const entry = roots.get(id);
    if (!entry) return;
    flushSync(() => entry.root.unmount());
    entry.el.remove();
    roots.delete(id);
  },
  outsideClicks: (id: string) => roots.get(id)?.outside ?? 0,
  shadow: (id: string) => document.querySelector(`#${id} [data-plugin-id]`)!.shadowRoot!,
  actions: () => calls.filter((c) => c.command === 'plugin_action').map((c) => c.args),
  logs: () => calls.filter((c) => c.command === 'ui_log').map((c) => c.args),
  sanitize: (html: string) => sanitizePluginHtml(html),
  selfCheck,
  kitCheck: () => kitBehaviourCheck(pluginPage.render, pluginPage.shadow),
};

const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The renderer's key promises checked inside the page, for web views driven without a test
 * library (WebKitGTK through `plivor-dev web-shot`): hostile markup touched by synthetic events,
 * a form's native validation, and the same HTML keeping an opened details.
 */
async function selfCheck() {
  const startUrl = location.href;
  (HOSTILE as string[]).forEach((html, i) =>
    pluginPage.render(`h${i}`, { pluginId: 'hostile', tileId: 'main', target: 'flyout', allowEmbeds: true, html: BENIGN(i) + html + BENIGN(i) }),
  );
  const hosts = [...document.querySelectorAll('[data-plugin-id]')];
  for (const host of hosts) {
    for (const el of Array.from(host.shadowRoot!.querySelectorAll<HTMLElement>('*'))) {
      for (const type of ['pointerover', 'mouseover', 'focus']) el.dispatchEvent(new Event(type, { bubbles: true, composed: true }));
      el.focus?.();
      el.click?.();
    }
  }
  const html = '<form><input data-field="city" required><button type="submit" data-action="save">Save</button></form><details><summary>More</summary>in</details>';
  const props = { pluginId: 'weather', tileId: 'main', target: 'flyout' as const, html };
  pluginPage.render('form', props);
  const shadow = pluginPage.shadow('form');
  const before = pluginPage.actions().length;
  shadow.querySelector<HTMLFormElement>('form')!.requestSubmit();
  const invalidSent = pluginPage.actions().length - before;
  shadow.querySelector('input')!.value = 'Graz';
  shadow.querySelector<HTMLFormElement>('form')!.requestSubmit();
  shadow.querySelector('button')!.click();
  shadow.querySelector('details')!.open = true;
  pluginPage.render('form', props);
  await settle(400);
  const sent = pluginPage.actions().slice(before);
  return {
    pwned: (window.top as unknown as { __pwned?: unknown }).__pwned ?? null,
    navigated: location.href !== startUrl,
    benign: hosts.every((h) => h.shadowRoot!.querySelectorAll('.benign').length === 2),
    pathsInside: filePaths.length > 0 && filePaths.every((p) => p.startsWith(`${DATA_ROOT}/hostile/`) || p.startsWith(`${DATA_ROOT}/weather/`)),
    invalidSent,
    sent: sent.map((a) => `${a.action}:${(a.value as Record<string, string> | undefined)?.city ?? ''}`),
    detailsOpen: pluginPage.shadow('form').querySelector('details')!.open,
    // The kit's core and library, the same two sheets in every root (the benign image needs the library).
    adopted: hosts.every((h) => {
      const sheets = h.shadowRoot!.adoptedStyleSheets;
      const first = hosts[0].shadowRoot!.adoptedStyleSheets;
      return sheets.length === 2 && sheets[0] === first[0] && sheets[1] === first[1] && !h.shadowRoot!.querySelector('style');
    }),
  };
}
(window as unknown as { pluginPage: typeof pluginPage }).pluginPage = pluginPage;
