// The plugin renderer on a page of its own, for the Chromium and WebKit tests and the sanitiser
// benchmark: `window.pluginPage.render(id, props)` mounts or updates one PluginHtml.
import { calls, filePaths } from './plugin-html-host';
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import '../src/styles.css';
import { applyThemeTokens } from '../src/theme/applier';
import { defaultTheme, splitThemeDocument } from '../src/theme/defaultTheme';
import { PluginHtml, type PluginHtmlProps, bindKitEvents, sanitizePluginHtml, setEmbedRoot, setPluginDataRoot } from '../src/plugins';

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
};
(window as unknown as { pluginPage: typeof pluginPage }).pluginPage = pluginPage;
